// The interview screen's view of the shared interview contract: the seven
// topics and the limits the page enforces before anything is sent.
// Until the shared contract module is part of the tree, these are its values.

export const TOPICS = Object.freeze([
  'goal',
  'apps',
  'trigger',
  'steps',
  'success',
  'exceptions',
  'boundaries',
]);

export const LIMITS = Object.freeze({
  turns: 64,
  turnText: 4000,
  requestBytes: 32768,
  responseBytes: 32768,
  message: 1600,
  facts: 24,
  factText: 600,
  sourceIds: 8,
  questions: 3,
  prompt: 400,
  reason: 240,
  unknowns: 24,
  unknown: 320,
});
