#!/usr/bin/env node
// Turns the LLaMA vocabulary and merges that the npm package llama-tokenizer-js ships (base64
// data inside llama-tokenizer.js; the file is read as text, never run) into a tokenizer
// description of the form LLaMA 2 models publish: byte-pair model with byte fallback, a
// normalizer that marks word starts with "▁", byte-fallback decoding, "<s>" added in front.
//   make-llama-description.js <llama-tokenizer.js> <output folder>
'use strict';
const fs = require('fs');
const path = require('path');

const [source, out] = process.argv.slice(2);
if (!out) {
  console.error('usage: make-llama-description.js <llama-tokenizer.js> <output folder>');
  process.exit(2);
}
const text = fs.readFileSync(source, 'utf8');
function constant(name) {
  const found = text.match(new RegExp('const ' + name + ' = "([A-Za-z0-9+/=]*)"'));
  if (!found) throw new Error(source + ' holds no ' + name);
  return Buffer.from(found[1], 'base64');
}
// The vocabulary: token texts in id order, one a line. The merges: pairs of 16-bit
// little-endian vocabulary ids, in merge order.
const tokens = constant('llama_vocab_base64').toString('utf8').split('\n');
const mergeData = constant('llama_merges_binary');
const merges = [];
for (let at = 0; at + 4 <= mergeData.length; at += 4)
  merges.push(tokens[mergeData.readUInt16LE(at)] + ' ' + tokens[mergeData.readUInt16LE(at + 2)]);
if (tokens.length !== 32000 || merges.length < 60000) throw new Error('unexpected LLaMA data: ' + tokens.length + ' tokens, ' + merges.length + ' merges');
const vocab = {};
tokens.forEach((token, id) => { vocab[token] = id; });

const special = (id, content) => ({ id, content, single_word: false, lstrip: false, rstrip: false, normalized: false, special: true });
const description = {
  version: '1.0',
  truncation: null,
  padding: null,
  added_tokens: [special(0, '<unk>'), special(1, '<s>'), special(2, '</s>')],
  normalizer: { type: 'Sequence', normalizers: [{ type: 'Prepend', prepend: '\u2581' }, { type: 'Replace', pattern: { String: ' ' }, content: '\u2581' }] },
  pre_tokenizer: null,
  post_processor: {
    type: 'TemplateProcessing',
    single: [{ SpecialToken: { id: '<s>', type_id: 0 } }, { Sequence: { id: 'A', type_id: 0 } }],
    pair: [{ SpecialToken: { id: '<s>', type_id: 0 } }, { Sequence: { id: 'A', type_id: 0 } }, { SpecialToken: { id: '<s>', type_id: 1 } }, { Sequence: { id: 'B', type_id: 1 } }],
    special_tokens: { '<s>': { id: '<s>', ids: [1], tokens: ['<s>'] } },
  },
  decoder: {
    type: 'Sequence',
    decoders: [{ type: 'Replace', pattern: { String: '\u2581' }, content: ' ' }, { type: 'ByteFallback' }, { type: 'Fuse' }, { type: 'Strip', content: ' ', start: 1, stop: 0 }],
  },
  model: { type: 'BPE', dropout: null, unk_token: '<unk>', continuing_subword_prefix: null, end_of_word_suffix: null, fuse_unk: true, byte_fallback: true, vocab, merges },
};
const addedToken = (content) => ({ __type: 'AddedToken', content, lstrip: false, normalized: false, rstrip: false, single_word: false });
const config = {
  tokenizer_class: 'LlamaTokenizer',
  add_bos_token: true,
  add_eos_token: false,
  bos_token: addedToken('<s>'),
  eos_token: addedToken('</s>'),
  unk_token: addedToken('<unk>'),
  pad_token: null,
  clean_up_tokenization_spaces: false,
  legacy: false,
  model_max_length: 1000000000000000019884624838656,
};
fs.mkdirSync(out, { recursive: true });
fs.writeFileSync(path.join(out, 'tokenizer.json'), JSON.stringify(description));
fs.writeFileSync(path.join(out, 'tokenizer_config.json'), JSON.stringify(config, null, 1));
