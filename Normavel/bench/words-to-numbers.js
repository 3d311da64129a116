// Writes the numbers of spoken sentences with npm words-to-numbers, run as a black box for the
// normaliser's benchmark. Usage: node words-to-numbers.js NODE_MODULES ROUNDS < sentences
// Reads one sentence a line; prints each sentence after wordsToNumbers(s), then a last line
// {"seconds": S, "rounds": N, "version": V}: the time of N rounds over all sentences, loading aside.
'use strict';
const fs = require('fs');
const path = require('path');

const modules = process.argv[2];
const rounds = Math.max(1, parseInt(process.argv[3] || '1', 10));
const library = require(path.join(modules, 'words-to-numbers'));
const wordsToNumbers = library.wordsToNumbers || library.default;
const version = JSON.parse(fs.readFileSync(path.join(modules, 'words-to-numbers', 'package.json'), 'utf8')).version;
const sentences = fs.readFileSync(0, 'utf8').split('\n').filter((line) => line.length > 0);

const write = (sentence) => String(wordsToNumbers(sentence));

const results = sentences.map(write);  // also warms the library up
const start = process.hrtime.bigint();
for (let round = 0; round < rounds; ++round) {
    for (const sentence of sentences) write(sentence);
}
const seconds = Number(process.hrtime.bigint() - start) / 1e9;
for (const text of results) console.log(text);
console.log(JSON.stringify({seconds, rounds, version}));
