// Spells out the numbers of sentences with npm compromise, run as a black box for the
// normaliser's benchmark. Usage: node compromise-numbers.js NODE_MODULES ROUNDS < sentences
// Reads one sentence a line; prints each sentence's text after nlp(s).numbers().toText(), then
// a last line {"seconds": S, "rounds": N, "version": V}: the time of N rounds over all
// sentences, loading aside.
'use strict';
const fs = require('fs');
const path = require('path');

const modules = process.argv[2];
const rounds = Math.max(1, parseInt(process.argv[3] || '1', 10));
const nlp = require(path.join(modules, 'compromise', 'builds', 'three', 'compromise-three.cjs'));
const version = JSON.parse(fs.readFileSync(path.join(modules, 'compromise', 'package.json'), 'utf8')).version;
const sentences = fs.readFileSync(0, 'utf8').split('\n').filter((line) => line.length > 0);

const spell = (sentence) => {
    const doc = nlp(sentence);
    doc.numbers().toText();
    return doc.text();
};

const results = sentences.map(spell);  // also warms the library up
const start = process.hrtime.bigint();
for (let round = 0; round < rounds; ++round) {
    for (const sentence of sentences) spell(sentence);
}
const seconds = Number(process.hrtime.bigint() - start) / 1e9;
for (const text of results) console.log(text);
console.log(JSON.stringify({seconds, rounds, version}));
