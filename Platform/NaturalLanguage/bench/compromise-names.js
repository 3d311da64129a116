// Tags the people, places and organisations of sentences with npm compromise, run as a black box
// for the name tagger's benchmark. Usage: node compromise-names.js NODE_MODULES ROUNDS < sentences
// Reads one sentence a line; prints for each sentence a JSON array of [start, length, kind] per
// tagged word (offsets in UTF-16 code units, kind P, L or O), then a last line
// {"seconds": S, "rounds": N, "version": V}: the time of N rounds over all sentences, loading
// aside.
'use strict';
const fs = require('fs');
const path = require('path');

const modules = process.argv[2];
const rounds = Math.max(1, parseInt(process.argv[3] || '1', 10));
const nlp = require(path.join(modules, 'compromise', 'builds', 'three', 'compromise-three.cjs'));
const version = JSON.parse(fs.readFileSync(path.join(modules, 'compromise', 'package.json'), 'utf8')).version;
const sentences = fs.readFileSync(0, 'utf8').split('\n').filter((line) => line.length > 0);

const tag = (sentence) => {
    const doc = nlp(sentence);
    const words = [];
    for (const [kind, view] of [['P', doc.people()], ['L', doc.places()], ['O', doc.organizations()]]) {
        for (const match of view.json({offset: true})) {
            for (const term of match.terms) words.push([term.offset.start, term.offset.length, kind]);
        }
    }
    return words;
};

const results = sentences.map(tag);  // also warms the library up
const start = process.hrtime.bigint();
for (let round = 0; round < rounds; ++round) {
    for (const sentence of sentences) tag(sentence);
}
const seconds = Number(process.hrtime.bigint() - start) / 1e9;
for (const words of results) console.log(JSON.stringify(words));
console.log(JSON.stringify({seconds, rounds, version}));
