export const kept = false;
