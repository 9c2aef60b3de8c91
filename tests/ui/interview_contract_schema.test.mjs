// The interview contract's answer schema, and the one the native interviewer builds for the local
// model, checked with a real JSON Schema validator: a valid answer passes, a fact citing an
// assistant turn does not.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { createRequire } from 'node:module';
import { dirname, join, resolve } from 'node:path';
import { describe, it } from 'node:test';
import { fileURLToPath } from 'node:url';

const repoRoot = resolve(dirname(fileURLToPath(import.meta.url)), '../..');
const Ajv = createRequire(join(repoRoot, 'ui/package.json'))('ajv');
const contract = await import(join(repoRoot, 'src/ai/interview-contract.js'));

const request = {
  schemaVersion: 1,
  turns: [
    { id: 'u1', role: 'user', text: 'I build the weekly sales report.' },
    { id: 'a2', role: 'assistant', text: 'Which tools do you use?' },
    { id: 'u3', role: 'user', text: 'Excel and Outlook.' },
  ],
};

const answer = () => ({
  schemaVersion: 1,
  message: 'Thanks, noted.',
  facts: [
    { topic: 'goal', text: 'Weekly sales report', sourceIds: ['u1'] },
    { topic: 'apps', text: 'Excel and Outlook', sourceIds: ['u3'] },
  ],
  questions: [{ id: 'q_trigger', topic: 'trigger', prompt: 'When does it start?', reason: 'Sets the trigger.' }],
  unknowns: ['How often it runs'],
  readyForBrief: false,
});

function nativeSchema() {
  const tool = process.env.QUELLMAR_RESPONSE_SCHEMA_TOOL;
  assert.ok(tool, 'QUELLMAR_RESPONSE_SCHEMA_TOOL names the schema tool');
  return JSON.parse(execFileSync(tool, [JSON.stringify(request.turns)], { encoding: 'utf8' }));
}

function validator(schema) {
  return new Ajv({ strict: true, allErrors: true }).compile(schema);
}

describe('interview answer schema', () => {
  it('the contract schema accepts a valid answer and refuses a broken one', () => {
    const validate = validator(contract.RESPONSE_SCHEMA);
    assert.equal(validate(answer()), true, JSON.stringify(validate.errors));
    const broken = answer();
    broken.questions[0].id = 'trigger';
    assert.equal(validate(broken), false);
    assert.equal(validate({ ...answer(), extra: true }), false);
  });

  for (const [name, schema] of [
    ['the per-request contract schema', () => contract.responseSchemaForRequest(request)],
    ['the native schema', nativeSchema],
  ]) {
    it(`${name} accepts a valid answer and refuses an assistant turn as a source`, () => {
      const validate = validator(schema());
      assert.equal(validate(answer()), true, JSON.stringify(validate.errors));
      const citesAssistant = answer();
      citesAssistant.facts[0].sourceIds = ['a2'];
      assert.equal(validate(citesAssistant), false);
    });
  }

  it('the native schema is the contract schema for the same request', () => {
    assert.deepEqual(nativeSchema(), contract.responseSchemaForRequest(request));
  });
});
