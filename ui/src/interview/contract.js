// The interview screen takes its topics and limits from the interview contract
// that the native interviewer embeds, so both sides enforce the same numbers.
export { LIMITS, TOPICS } from '../../../src/ai/interview-contract.js';
