// The interview screen lives in ui/src/interview/; the frame imports it from here.
export { InterviewController } from './interview/controller.js';
