// Identifiers said aloud and written by recognisers with and without capitals: each case gives
// the words and what is found, as "kind[first,last]" word indices.

#include <gtest/gtest.h>

#include <sstream>

#include "VellacordCore/Redaction/SpokenIdentifiers.hpp"

namespace vellacord {
namespace {

std::vector<Segment> spokenWords(const std::string& text) {
    std::vector<Segment> words;
    std::istringstream stream(text);
    std::string piece;
    while (stream >> piece) words.emplace_back(0, 0.4, piece);
    return words;
}

std::string found(const std::string& text) {
    std::string described;
    for (const auto& identifier : spokenIdentifiers(spokenWords(text)))
        described += std::string(rawValue(identifier.kind)) + "[" + std::to_string(identifier.first) + "," +
                     std::to_string(identifier.last) + "] ";
    return described;
}

TEST(SpokenIdentifierTest, NumbersReadOutAreFoundWholeAndByWhatTheyAre) {
    struct Case {
        const char* text;
        const char* expected;
    };
    const std::vector<Case> cases = {
        // phone numbers: digits, groups, "double", a leading "plus", with or without punctuation
        {"Text me on oh seven nine one, double four six, three oh eight two please.", "phone[3,13] "},
        {"text me on oh seven nine one double four six three oh eight two please", "phone[3,13] "},
        {"The office is plus four four, two oh, seven nine four six, one one two two.", "phone[3,15] "},
        {"Ring eight hundred, three two one, four four five five after nine.", "phone[1,9] "},
        // a number after a date of birth is read for itself, not as the date
        {"My son, born ten ten oh nine, is on six one five, four four two, double three one eight.", "dateOfBirth[3,6] phone[9,18] "},
        {"the officer's badge four four seven one was on the form", "idNumber[3,6] "},
        // ID numbers: letters spelled out, "dash" and "slash", a cue before
        {"My licence is R J dash four four one dash oh nine two.", "idNumber[3,12] "},
        {"the claim number was three three one slash two oh two two", "idNumber[4,11] "},
        {"The FIR number is two one four slash two thousand twenty-three, at the thana.", "idNumber[4,10] "},
        {"I was there at eight, folder number one two three four five six, they said come back.", "idNumber[7,12] "},
        {"we paid three thousand four hundred for it", ""},
        {"We paid the rent, and the bond two thousand.", ""},
        // a price or a date of the thing a cue names
        {"The ticket cost forty-five fifty, and that was it.", ""},
        {"The hospital bill was one four two oh, and they paid half.", ""},
        {"Her card expires in oh nine twenty-seven, she said.", ""},
        // a code's number said as an amount after its name and "number"
        {"The case number is twenty-two thousand four hundred and twelve.", "idNumber[4,9] "},
        {"the number was three hundred and forty-one", ""},
        {"my room number is two hundred and six", ""},
        {"Her patient number is seven one two six four.", "idNumber[4,8] "},
        {"The file number's four four two one nine, I think.", "idNumber[3,7] "},
        {"The group number's four four one nine two, I think.", "idNumber[3,7] "},
        {"My number's four four one nine two.", ""},
        {"the record number is two thousand and twenty-one slash five five two k l", "idNumber[4,13] "},
        // the rest of a code given in a second go
        {"Her ticket starts B four one nine, and then it's seven seven two, oh one.", "idNumber[3,6] idNumber[10,14] "},
        {"Her ID is K four one nine, and then it's two hundred dollars.", "idNumber[3,6] "},
        {"My licence is K L four four one, and then two two nine eight, I think.", "idNumber[3,7] idNumber[10,13] "},
        {"The reference starts H K seven, and the rest is four four one nine.", "idNumber[3,5] idNumber[10,13] "},
        {"my number is a b one two then three four five six on the card", "idNumber[3,6] idNumber[8,11] "},
        {"I called at nine, and then four four people came in.", ""},
        // a correction inside a code, the code started again from its letters; a filler before "a"
        {"Her reference is W, one two three, four five six, seven, no, hang on, eight.", "idNumber[3,14] "},
        {"The code is K P R, two two one, no sorry, K P T, two two one four.", "idNumber[3,17] "},
        {"My PIN is four four one two, no, I forgot it.", "idNumber[3,6] "},
        // a number after a pause that counts the code's digits
        {"My permit is four one seven, two nine, eight eight, zero four, ten digits, she said.", "idNumber[3,11] "},
        {"My permit is four one seven, two nine, eight eight, zero four, ten, she said.", "idNumber[3,12] "},
        {"The number on the letter is H O, um, slash, four four one nine.", "idNumber[6,13] "},
        {"my alien number is uh a two oh one four four seven eight nine", "idNumber[5,13] "},
        // a small "a" before letters written in capitals is no letter of the code
        {"The file number a K L M, four four one two, yes.", "idNumber[4,10] "},
        // a letter with a word to tell it by; a group said as a number after "dash"; digit groups
        // joined by "dash"; a last "a" after the digits
        {"My reference is K for kilo, L for lima, four four one two, from the council.", "idNumber[3,12] "},
        {"the code is b as in bravo four four seven okay", "idNumber[3,9] "},
        {"The permit is W P, dash, twenty-two, dash, four thousand and eleven.", "idNumber[3,11] "},
        {"His inmate number is one one four, dash, seven seven two, at the jail.", "idNumber[4,10] "},
        {"The score was six, dash, four.", ""},
        {"my crn is two one two three four five six seven eight a", "idNumber[3,12] "},
        {"my pps is four four one two three eight eight t a will i read it again", "idNumber[3,11] "},
        {"the code is k a i four four one", "idNumber[3,8] "},
        // letters said by their radio names, before and between a code's numbers, last too where
        // one opened it; not a name after a code, a name that tells a letter nor a noun's; "like"
        // and "you know" as pauses between groups
        {"My reference is alpha bravo, four five six, seven eight nine.", "idNumber[3,10] "},
        {"the file is tango four four sierra nine one two two", "idNumber[3,10] "},
        {"My member number is X ray seven seven, um, four two one nine.", "idNumber[4,12] "},
        {"My case number is four four one nine, Victor has the letter.", "idNumber[4,7] "},
        {"Alpha two was the team name at the camp.", ""},
        {"His licence number is D four four, like, seven nine one, oh two two.", "idNumber[4,13] "},
        {"She had like five kids by then.", ""},
        {"My case is with the hotel, one two three of them called.", ""},
        {"My passport number is papa, seven seven four, one two nine, golf, the new one.", "idNumber[4,11] "},
        {"my visa grant number is oh one you know four four seven two nine eight one", "idNumber[5,15] "},
        // "a hundred" is an amount's
        {"the fine was fifty dollars plus a hundred twenty in fees", ""},
        {"Two puffs of the blue one, a hundred micrograms each.", ""},
        // digits written as one word with hyphens
        {"Call me on oh-seven-nine-one, four four six, three oh eight.", "phone[3,9] "},
        {"my room is three-oh-nine on the left", ""},
        // an extension read out after a phone is dialled with it, an amount alone is not; the name
        // of an area code before it is the phone's
        {"Ring the desk on four one three, five five five, two oh eight one, extension three oh two, after lunch.", "phone[4,17] "},
        {"the clinic line is oh three nine four four one two two eight seven local four five", "phone[4,16] "},
        {"Her number is oh two, nine four four one, two two eight seven, extension twelve.", "phone[3,12] "},
        {"Call oh two nine four four one two two eight seven, local calls are free.", "phone[1,10] "},
        {"Reach me at area code six one four, seven seven two, four four one nine.", "phone[3,14] "},
        // a letter told by a word after a pause, by "like", and "a" told "as in"
        {"My permit number is K, like kettle, four four one, nine two eight.", "idNumber[4,12] "},
        {"The reference is D, for Delta, three oh nine, two two one four.", "idNumber[3,12] "},
        {"his visa is seven seven one four four nine a as in apple okay", "idNumber[3,12] "},
        {"I like that, B, like Brenda said, was the plan.", ""},
        {"My visa is R, like river, four four one, no, sorry, R four four two.", "idNumber[3,8] idNumber[11,14] "},
        // the year a code was filed under, after a pause, where it closes what is said
        {"The case number is K L, four four one, of twenty twenty-one.", "idNumber[4,11] "},
        {"The case number is K L, four four one, of twenty twenty-one people.", "idNumber[4,8] "},
        // without capitals "a" opens a number right after its cue
        {"her passport is a oh seven seven one four nine two eight", "idNumber[3,11] "},
        {"her passport is a pain to renew", ""},
        {"my a-number is a two one three four five six seven eight nine", "idNumber[3,12] "},
        {"the a number is a 208 441 739 i have it", "idNumber[4,7] "},
        {"i found a number in a 200 page book", ""},
        // a code of letters joined by "dash" opens the number; a word before "dash" does not
        {"The file is TRN dash two oh two two dash four one.", "idNumber[3,11] "},
        {"the file is trn dash two oh two two dash four one", "idNumber[3,11] "},
        {"It was a long dash two hundred metres.", ""},
        {"it was a long dash two hundred metres", ""},
        // dates of birth after a birth cue
        {"She was born on the ninth of May, nineteen seventy-one, in Leeds.", "dateOfBirth[4,9] "},
        {"date of birth eleven slash four slash fifty-eight", "dateOfBirth[3,7] "},
        {"D O B twenty, oh six, eighty-two.", "dateOfBirth[3,6] "},
        {"DOB 12/03/1964.", "dateOfBirth[1,1] "},
        // an ordinal day first after a cue joined to "is", and the place of birth before the date
        {"His birthday's the second of March, nineteen sixty, he says.", "dateOfBirth[2,7] "},
        {"my date of birth's ninth of the third eighty-two if they ask", "dateOfBirth[4,8] "},
        {"She was born in Kumasi on the fourth of July, nineteen ninety.", "dateOfBirth[6,11] "},
        {"She was born in Kumasi on a farm.", ""},
        // an aside, a place or a day between the cue and a date with its month; not a joined clause
        {"His date of birth, if I remember, is the third of March, nineteen sixty.", "dateOfBirth[8,13] "},
        {"born in lagos eleventh of november nineteen eighty-five", "dateOfBirth[3,7] "},
        {"I was born on a Tuesday, the fifth of May, nineteen ninety.", "dateOfBirth[6,11] "},
        {"He was born in the north and moved in May twenty ten.", ""},
        {"I was born in a village, the third of five kids.", ""},
        // the year after "in" once the day and month are said
        {"I was born on May fifth in nineteen ninety.", "dateOfBirth[4,8] "},
        {"Born March the third, in the year two thousand.", "dateOfBirth[1,8] "},
        // ordinary numbers are no identifiers
        {"We paid two thousand and eight hundred dollars for three nights.", ""},
        {"He was born in the north and moved at nineteen.", ""},
        {"I waited twenty minutes, then forty more, then an hour.", ""},
        {"a two bedroom flat for four hundred a week", ""},
        // a capital "I" after a code is the speaker unless a letter or number follows it; "zed" is a letter
        {"The A number is A 208 441 739, I have it by heart.", "idNumber[4,7] "},
        {"My PAN is B K R P S, four four one seven, M, I gave it to him.", "idNumber[3,12] "},
        {"Her code is R T four four I nine.", "idNumber[3,8] "},
        {"My reference is zed one two three, four five six.", "idNumber[3,9] "},
        // letters before "number", and the year a case was filed under
        {"The case is O S number three eight seven of twenty twenty-one, in the civil court.", "idNumber[3,11] "},
        {"the case is w p number four one of two thousand and nine in the high court", "idNumber[3,12] "},
        {"The file is in room number twelve of the old block.", ""},
        // a number named by a name the cues do not know is a code, unless it reads as a phone number
        {"My NDIS number is four three one two two nine.", "idNumber[4,9] "},
        {"My SIN is four four one, two two nine, oh oh eight.", "idNumber[3,11] "},
        {"The GP is oh two, nine eight seven six, five four three two.", "phone[3,12] "},
        {"The bus number was four four one two.", ""},
        // digits right after an ID's cue are the code, not a house number; a year after "in" is a year
        {"my claim number is four four one two family court", "idNumber[4,7] "},
        {"The case went to the court in twenty nineteen.", ""},
        {"The card said twenty twenty-four on it.", ""},
        {"My PIN is nineteen eighty-four.", "idNumber[3,4] "},
        // a code written as one word, but no amount with its unit nor a decade
        {"My BRP number is ZU1234567, it's on the card.", "idNumber[4,4] "},
        {"The case ID is 2023-CV-4412 and HO/4471/22.", "idNumber[4,4] idNumber[6,6] "},
        {"I take 1500mg a day since the 1990s.", ""},
        // letters and a short number after a plate's cue; not letters and a number in passing
        {"The car plate was L M sixty-eight, R T Y, a silver one.", "idNumber[4,9] "},
        {"the car plate was l m sixty-eight r t y a silver one", "idNumber[4,9] "},
        {"We met at the B B C at six ten.", ""},
        // a code that runs on past what would be a postcode is one code
        {"The claim number is H zero one Q X four seven seven, from the court.", "idNumber[4,11] "},
        // a code shaped like a postcode right after an ID's cue, unless the talk is of an address
        {"My reference is S W one, two A A, from the council.", "idNumber[3,8] "},
        {"My address for the card is M one four, five P X.", "address[6,11] "},
        // dates of birth after a filler or a short word of another tongue, before their cue, or
        // correcting a record's date
        {"I was born, uh, March fourth, nineteen seventy-nine, in Ohio.", "dateOfBirth[4,7] "},
        {"My date of birth na fourteenth of February, nineteen ninety-three.", "dateOfBirth[5,9] "},
        {"from nineteen ninety-eight may the ninth is when i was born", "dateOfBirth[1,5] "},
        {"The date they had was wrong, it should be the eleventh of January two thousand.", "dateOfBirth[9,14] "},
        {"The date of birth they have is wrong, it should be the second of August, nineteen ninety-one.", "dateOfBirth[11,16] "},
        // a filler or a correction between the pieces of a date
        {"I was born on the, uh, twelfth of March, two thousand, in Accra.", "dateOfBirth[4,10] "},
        {"He was born on the thirtieth, no, the thirty-first of May, nineteen eighty.", "dateOfBirth[4,12] "},
        {"Her birthday's the fourth of, no wait, the fifth of August, nineteen eighty.", "dateOfBirth[2,12] "},
        {"Kel's DOB is the sixth of, um, of June, nineteen eighty-one.", "dateOfBirth[3,10] "},
        // the speaker's answer to a question of the birth, the cue asked alone, or the cue after it
        {"The nurse asked my birthday and I said June the fourth, nineteen eighty.", "dateOfBirth[8,12] "},
        {"The clerk checked when Mira was born and I told him nine, fourteen, eighty-two.", "dateOfBirth[11,13] "},
        {"When Tavi was born I said one, two, three, push again.", ""},
        {"After Kel was born I told him two, three, four weeks of leave.", ""},
        {"The nurse asked my birthday and I said nothing about June.", ""},
        {"Date of birth? Um, six nine eighty-one, and I came for the scan.", "dateOfBirth[4,6] "},
        {"Birthday? We never had one, four of us in a hut.", ""},
        {"Birth? Ninth of June, that's when the baby is due.", ""},
        {"Birthday? Tenth of May, twenty twenty-five, is the party for Kel.", ""},
        {"Um, nineteenth of the fourth, ninety-two, yeah, that's my DOB.", "dateOfBirth[1,5] "},
        {"Um, nineteenth of the fourth, ninety-two, yeah, that's my score.", ""},
        {"We landed the sixth of June, uh, my birthday was the week after.", ""},
        {"The scan was on the ninth of March, yes, birth was in April.", ""},
        // a date given for an event after a birth, or before a birthday timed apart from it
        {"After Pem was born I told them Friday the ninth of April for a scan.", ""},
        {"When Tavi was born I said the first of March for another visit.", ""},
        {"They checked when Kel was born, so I told them the ninth of July, seventy-three, for the form.", "dateOfBirth[10,14] "},
        {"The visit was the third of June, my birthday was the week after.", ""},
        {"the move was the first of july her birthday falls in august", ""},
        {"The ninth of May, my birthday is.", "dateOfBirth[0,3] "},
        {"The twelfth of June, my birthday was on a Sunday that year.", "dateOfBirth[0,3] "},
        {"The date of the hearing is the fifth of March twenty twenty-four.", ""},
        {"The court date was the fifth of March twenty twenty-four.", ""},
        {"We got married on the tenth of June nineteen ninety, and my son was born a year later.", ""},
        {"May the ninth be a good day for you.", ""},
        // a full date as what a paper of the speaker's records; not an event's date on it
        {"On the form it's the eighteenth of April, two thousand and three, but they doubt it.", "dateOfBirth[4,11] "},
        {"my passport says the third of may nineteen eighty", "dateOfBirth[3,8] "},
        {"Her card says second May, seventy-one, they wrote it wrong.", "dateOfBirth[3,5] "},
        {"The card came on the second of May, seventy-one of them.", ""},
        {"Her chart says ninth July, nineteen thirty-eight, nobody knows.", "dateOfBirth[3,6] "},
        {"My ration card says the fifth of June, twenty twenty-four, for renewal.", ""},
        {"The chart says ninth of June, twenty twenty-two, discharged.", ""},
        {"On his licence they typed nineteen eighty-two, ninth of April, that's incorrect, it's the ninth of August.",
         "dateOfBirth[5,9] dateOfBirth[13,16] "},
        {"They've got the ninth of April, nineteen eighty-two, for the party.", ""},
        {"on the form the hearing is the fifth of march twenty twenty-four", ""},
        // the year of birth, then its day and month; "date's" after the cue
        {"I was born in nineteen eighty-eight, on the second of May, at home.", "dateOfBirth[4,10] "},
        {"my birth date's fourteen two eighty-seven eh", "dateOfBirth[3,5] "},
        {"I was born in nineteen eighty-eight, on a farm.", ""},
        // the year of a date of birth given in a second go; not the year of another date
        {"My birthday is June second, and the year is nineteen eighty.", "dateOfBirth[3,4] dateOfBirth[9,10] "},
        {"The hearing is on June second, and the year is twenty twenty-four.", ""},
        // a day and month alone as a paper's date of the birth the sentence speaks of
        {"I was born in June, but my passport shows tenth March, they got it wrong.", "dateOfBirth[9,10] "},
        {"i was born in june but on the form it is written first march", "dateOfBirth[12,13] "},
        {"On the form it's the fifth of March, the day we came.", ""},
        {"I was born in the village, so my papers say first of January, but who knows.", "dateOfBirth[10,12] "},
        // a short word of another tongue's "the" between the month and its day
        {"An mi born nineteen eighty, June di fourth.", "dateOfBirth[3,7] "},
        {"Mi birthday fifteenth a June, an' mi turn forty.", "dateOfBirth[2,4] "},
        {"Mi born di ninth a July, nineteen eighty-two, inna Old Harbour.", "dateOfBirth[2,7] "},
        {"him born di twenty-second a march two thousand and one so him is a big man", "dateOfBirth[2,9] "},
        {"Mi daughter born twelve, eleven, two thousand an' ten, she a Scorpio.", "dateOfBirth[3,8] "},
        {"I was born on the first, a June baby.", ""},
        // a birth date corrected right after it, or what a paper wrongly gives; another event's
        // date after it, or the same date said over, is left
        {"He was born six twelve oh nine, no wait, six thirteen oh nine, in Texas.", "dateOfBirth[3,6] dateOfBirth[9,12] "},
        {"She was born the third of May, but the permit says the fifth of June.", "dateOfBirth[3,6] dateOfBirth[11,14] "},
        {"she was born the third of may but it's the thirteenth, they missed it", "dateOfBirth[3,6] dateOfBirth[9,10] "},
        {"she was born the third of may but it's the thirteenth they missed it", "dateOfBirth[3,6] dateOfBirth[9,10] "},
        {"she was born the third of may but it's the thirteenth time", "dateOfBirth[3,6] "},
        {"The date they kept is off, it should be the ninth of June, eighty-one, not the tenth.", "dateOfBirth[9,13] "},
        {"The date they kept is off, it should be the ninth of June, eighty-one, but it's the tenth.",
         "dateOfBirth[9,13] dateOfBirth[16,17] "},
        {"She was born the third of May, and we came on the fifth of June.", "dateOfBirth[3,6] "},
        {"On her visa they wrote nineteen eighty, ninth of June, year first, but really it's ninth of July, I fixed it.",
         "dateOfBirth[5,9] dateOfBirth[15,17] "},
        {"On her visa they wrote nineteen eighty, ninth of June, year first, and the hearing is ninth of July.",
         "dateOfBirth[5,9] "},
        {"Born two, eleven, eighty-five, that's the second of November.", "dateOfBirth[1,3] "},
        // its day and month said over in words as an aside, bare or after the day's name
        {"I was born twelve, twelve, eighty-nine, Jamhuri day, twelfth December, easy to remember.",
         "dateOfBirth[3,5] dateOfBirth[8,9] "},
        {"Mi daughter DOB is twelve, eleven, two thousand an' ten, di twelfth a November, she a Scorpio.",
         "dateOfBirth[4,9] dateOfBirth[10,13] "},
        {"i was born twelve twelve eighty-nine jamhuri day twelfth december easy to remember",
         "dateOfBirth[3,5] dateOfBirth[8,9] "},
        {"mi daughter dob is twelve eleven two thousand an' ten di twelfth a november she a scorpio",
         "dateOfBirth[4,9] dateOfBirth[10,13] "},
        {"She was born the third of May, we came the fifth of June.", "dateOfBirth[3,6] "},
        {"she was born the third of may we came the fifth of june", "dateOfBirth[3,6] "},
        {"She was born the third of May, so the fifth of June we came.", "dateOfBirth[3,6] "},
        {"DOB is the first of the ninth, ninety-one, yeah, one, nine, ninety-one.", "dateOfBirth[2,7] dateOfBirth[9,11] "},
        {"Born nine, four, oh five, yeah, two three four five six.", "dateOfBirth[1,4] "},
        // the month by its ordinal; a dotted cue; the year alone as what is known of the birth
        {"Born the fourth of the eleventh, eighty-eight.", "dateOfBirth[1,6] "},
        {"D.O.B., two, three, fifty-eight, and the card is valid.", "dateOfBirth[1,3] "},
        {"She was born in twenty eighteen.", "dateOfBirth[4,5] "},
        {"Date of birth, hmm, just nineteen sixty-four.", "dateOfBirth[5,6] "},
        {"The birthday party was in twenty eighteen.", ""},
        {"Her date of birth, the young one, is the ninth of May.", "dateOfBirth[8,11] "},
        // a date read out with its slashes, the cue after it; with no cue it is no one's birth
        {"He's, um, four slash nineteen slash sixty-two, that's his date of birth.", "dateOfBirth[2,6] "},
        {"he's um four slash nineteen slash sixty-two that's his date of birth", "dateOfBirth[2,6] "},
        {"Turn to four slash nineteen slash sixty-two in the old ledger.", ""},
        // a second person's full date right after a date of birth, as what theirs is
        {"Mum's birthday is the third of May, sixty-one, and mine is August ninth, sixty-four.", "dateOfBirth[3,7] dateOfBirth[11,13] "},
        {"mum's birthday is the third of may sixty-one and my brother is august ninth sixty-four", "dateOfBirth[3,7] dateOfBirth[12,14] "},
        {"Mum's birthday is the third of May, and the party is August ninth, sixty-four.", "dateOfBirth[3,6] "},
        {"Born the twelfth of October, seventy, that's me, and my cousin Ilse's is March ninth, seventy-three.",
         "dateOfBirth[1,5] dateOfBirth[13,15] "},
        // a full date said as who somebody is; an event's day is "it's"
        {"Oh, the fourth of March, sixty-one, that's me, and the rest is history.", "dateOfBirth[1,5] "},
        {"oh the fourth of march sixty-one that's me and the rest is history", "dateOfBirth[1,5] "},
        {"She's, um, March the ninth, seventy-seven.", "dateOfBirth[2,5] "},
        {"It's March the ninth, seventy-seven, and the shop was shut.", ""},
        // a pause or a correction inside a number read out is part of it; not before other words
        {"I'm calling from nine oh nine, um, two six one, four eight eight three.", "phone[3,13] "},
        {"my number is oh eight two seven no sorry oh eight two six four four one nine", "phone[3,16] "},
        {"Passport is L H nine one four, two oh, no wait, two six eight.", "idNumber[2,13] "},
        // a code said whole, then again whole or its last group again: two codes, the correction none
        {"Passport is S oh four, nine one eight, no sorry, S oh four, nine one six.", "idNumber[2,7] idNumber[10,15] "},
        {"Hospital number L U T H, slash, four four eight one, sorry, four four eight two.", "idNumber[2,10] idNumber[12,15] "},
        {"My number is oh eight two, seven four one, three three nine, um, I think.", "phone[3,11] "},
        // clock times and amounts, even near a cue, are no identifiers
        {"My client was at the bar until eleven forty that night.", ""},
        {"the mention is at nine a.m court number four", ""},
        {"the fee for the visa was five thousand two hundred dollars", ""},
        {"The landlord kept the whole bond, two thousand four hundred dollars.", ""},
        {"my reference number is four four one two nine pounds short", "idNumber[4,8] "},
        // a run said again as a sum with a decimal point or millions
        {"Each house was four, five, oh, oh, oh, oh, oh, I mean four point five million, in cash.", ""},
        {"each house was four five oh oh oh oh oh i mean four point five million in cash", ""},
        // a service's short number after a phone's cue, a currency's letter before a sum
        {"They said phone the clinic, so I phoned one three one four, and nobody came.", ""},
        {"they said phone me on oh four one two, five five one, two two nine", "phone[5,14] "},
        {"The letter said the R two fifty grant is approved.", ""},
        {"Bail was set at R20000, cash only.", ""},
        {"His permit number is seven seven one, K P, K for kilo.", "idNumber[4,8] "},
        {"His permit is R2004817, the new one.", "idNumber[3,3] "},
        {"the letter said the r two fifty grant is approved", ""},
        {"Her code is R four four one.", "idNumber[3,6] "},
        // a pause after a "dash" or a spelled letter inside a code; a cue with "is" joined to it
        {"It's four two seven, dash, one one, dash, uh, three eight oh five, I wrote it.", "idNumber[1,12] "},
        {"its four two seven dash one one dash uh three eight oh five and i wrote it", "idNumber[1,12] "},
        {"and the ird's k l m um four oh one two", "idNumber[3,10] "},
        {"I said, um, two of them.", ""},
        {"We took the B, uh, three four five to town.", ""},
        {"My passport is A, uh, one two three four five six seven.", "idNumber[3,11] "},
        // without capitals "a" after "is" when the cue came before; "a" closing a code before "and"
        {"with my a-number on it which is a three one two five five eight two four nine", "idNumber[7,16] "},
        {"my pps number is six two two nine one four four w a and they said no", "idNumber[4,12] "},
        {"the case is a pain and it is a big one", ""},
        // "a" closing a long code's digits before a clause that goes on; after a sum it is the sentence's
        {"my passport number is k four four one nine two six six a it came back", "idNumber[4,12] "},
        {"we paid four fifty a it was too much", ""},
        {"my pps is eight seven six five four three two a and my wife's is different", "idNumber[3,10] "},
        {"the number they gave me was k c a one two three a for the car", "idNumber[6,12] "},
        {"we paid two hundred a for the room", ""},
        {"the letter had h o slash one two three four five six slash a at the top", "idNumber[3,13] "},
        // a letter by its name; a code's letters in capitals right before its digits, not the cue's word
        {"My reference is double u, aitch, one two three four five, from the council.", "idNumber[3,10] "},
        {"The CAS number is CAS four five six, slash, ten, slash, twenty twenty-three, at the station.",
         "idNumber[4,12] "},
        {"My NHS four eight five, seven seven three, four five six two, I have it.", "idNumber[2,11] "},
        // a letter and four digits or more said one by one and written as one word
        {"My file is A-one-two-three-four, at the office.", "idNumber[3,3] "},
        {"my file is a-one-two-three-four at the office", "idNumber[3,3] "},
        // a letter and digit groups joined by "slash" are a code, not a flat's code and a postcode
        {"The matter number is M, two zero two three, slash, zero zero four five, in court.", "idNumber[4,13] "},
        // a filler between the spelled letters of a code, "a" among them
        {"My NHI number is Z, uh, A, D, four four one seven, and I'm enrolled.", "idNumber[4,11] "},
        {"my nhi number is z uh a d four four one seven and i'm enrolled", "idNumber[4,11] "},
        {"My code is B, uh, a lot of work to remember.", ""},
        // a code's last letters said again after it in capitals are the code's; other letters are not
        {"My tax number is four four two, nine one, K, P, I mean, yeah, K P at the end, on the card.",
         "idNumber[4,10] idNumber[14,15] "},
        {"My tax number is four four two, nine one, K, P, I mean, yeah, B C at the end.", "idNumber[4,10] "},
        {"my passport is p um a four four five six six seven the new one", "idNumber[3,11] "},
        // "a" closing a code before a determiner, which no article goes before
        {"my passport it's p four four eight one two nine seven a the new maroon one", "idNumber[3,11] "},
        // or before a particle a determiner follows, which no noun after an article is
        {"my passport is p three four five six seven eight a po the new one", "idNumber[3,10] "},
        {"my passport is p three four five six seven eight a lot older than the new one", "idNumber[3,9] "},
        // or before a word said to the listener; a small "a" opening digits or "dash" after an ID's
        // cue, but the creoles' "is" after "number"
        {"my ic is s one two three four five six seven a okay", "idNumber[3,11] "},
        {"the file is a two three four five six at the tribunal", "idNumber[3,8] "},
        {"my case is a dash one two three dash four five six the court said", "idNumber[3,11] "},
        {"mi nis number a b one two three four five six from work", "idNumber[4,10] "},
        {"We rent a two one two bedroom place, and a one car garage.", ""},
        // or after a spelled letter before another determiner, a word no noun follows, or a name
        {"it's four one two nine nine eight seven k a my tax number", "idNumber[1,9] "},
        {"my tax number is four four two nine one k a so that's it", "idNumber[4,10] "},
        {"my tax number is four four two nine one k a maria has it", "idNumber[4,10] "},
        {"my tax number is four four two nine one k a lot of people have it", "idNumber[4,9] "},
        // a date of birth said by its numbers, then in full with its year whole; a short year then the day
        {"My birth date is oh seven, one two, eighty, so, July twelfth, nineteen eighty.", "dateOfBirth[4,8] dateOfBirth[10,13] "},
        {"His birthday is six, two, oh one, so sixth of February oh one.", "dateOfBirth[3,6] "},
        {"I was born in eighty-four on the third of May.", "dateOfBirth[4,9] "},
        {"I was born in nineteen-eighty, the year of the floods.", "dateOfBirth[4,4] "},
        {"We moved in eighty-four on the third of May.", ""},
        // the piece of a code said again after a correction; a group said as a number among digits
        {"My tax file is four one two, dash, oh six, dash, seven seven two oh, hang on, no, the end is seven seven two one, yes.", "idNumber[4,14] idNumber[21,24] "},
        {"My card number is six oh two, double five, three hundred and four, eight one two, that's it.", "idNumber[4,15] "},
        {"We had six hundred and ten people, and four hundred and two came back.", ""},
        // after a pause, the last letter of a code that opened with one, or its "a" said again
        {"My IC is T, four four, one two, three three nine, uh, K, okay.", "idNumber[3,12] "},
        {"my ic is t four four one two three three nine uh k okay", "idNumber[3,12] "},
        {"my ic is t four four one two three three nine uh j mensah has it", "idNumber[3,10] "},
        {"her passport number it's a four one two um sorry a four one three two two eight eight", "idNumber[4,17] "},
        {"my ic is s seven seven four one two two three uh f can check", "idNumber[3,12] "},
        // "by" for the slash before the year a code was filed in, never between a size's numbers
        {"The FIR number is four four one by two zero two two, at the thana.", "idNumber[4,11] "},
        {"the case number is three one seven by twenty twenty-one in the high court", "idNumber[4,9] "},
        {"The case was three by three, and the planks two by four.", ""},
        {"The complaint went in at Varsi, and the number is six one eight, by, twenty twenty-two.", "idNumber[10,15] "},
        {"the number is six one eight by twenty twenty-two", "idNumber[3,8] "},
        {"The number is four four two, by, my count, too many.", ""},
        {"The number of beds was six one eight, by, twenty twenty-two it doubled.", ""},
        {"Our case number is nine four two, by the lift.", ""},
        // the numbers and letter group of a court's year said before the code's digits
        {"Her case number's one nine CV, oh two two eight one, I think.", "idNumber[3,10] "},
        {"her case number's one nine cv oh two two eight one i think", "idNumber[3,10] "},
        {"Our case number is one eight CR oh one three three seven.", "idNumber[4,11] "},
        {"We had two three CR units in the yard, and four five one trucks.", ""},
        {"the claim went to twelve kent rd four four one", "address[4,6] "},
        // dots trailing off are a pause inside a number, not the end of the sentence
        {"My tax number is four four one... um... two nine oh, double six, right.", "idNumber[4,12] "},
        {"My tax number is four four one\xE2\x80\xA6 two nine oh, double six.", "idNumber[4,11] "},
        {"The bus was late... two hours, then we walked.", ""},
        // a code's last letter told by a word that begins with it, but not by a small word
        {"My code is R T, double one, five two, P for Pablo.", "idNumber[3,11] "},
        {"my code is r t double one five two p for pablo", "idNumber[3,11] "},
        {"My code is R T, double one, five two, P for the gate.", "idNumber[3,9] "},
        {"My code is R T, double one, five two, P for Sam.", "idNumber[3,9] "},
    };
    for (const auto& c : cases) EXPECT_EQ(found(c.text), c.expected) << c.text;
}

TEST(SpokenIdentifierTest, MailAndLinksReadOverABadLineKeepEveryGo) {
    struct Case {
        const char* text;
        const char* expected;
    };
    const std::vector<Case> cases = {
        // names of the address said, then one of them spelled in one hyphened word, "that's" or
        // "like" between or none
        {"Send it to kelvara, that's k-e-l-v-a-r-a, dot brisk at tarnmail dot com, thanks.", "email[3,11] "},
        {"send it to kelvara that's k-e-l-v-a-r-a dot brisk at tarnmail dot com thanks", "email[3,11] "},
        {"It's ronu, r-o-n-u, vessik, v-e-s-s-i-k, four two at tarnmail dot com.", "email[1,10] "},
        {"It's pim hyphen arlo, that's a-r-l-o, at tarnmail dot com.", "email[1,9] "},
        {"It's pim hyphen arlo, that's P-I-M, at tarnmail dot com.", "email[1,9] "},
        {"It's orsa, like o-r-s-a, dot lenk at tarnmail dot com.", "email[1,9] "},
        // a first letter told by its word before letters said one by one
        {"Write r as in robin, o, v, a, dot lenk at tarnmail dot com, ok.", "email[1,13] "},
        // a spelling of another word, or a name spelled apart from the address, is not taken in
        {"It's ronu, v-e-s-s-i-k, dot pell at tarnmail dot com.", "email[2,8] "},
        {"It's orsa, like k-e-l, dot lenk at tarnmail dot com.", "email[3,9] "},
        {"My name is Kelvara, K-E-L-V-A-R-A, and I write from brisk at tarnmail dot com.", "email[9,13] "},
        // the listener's question between dashes, answered by a yes or by the address going on
        {"It's talo dot venrik \xE2\x80\x94 V-E-N-R-I-K? \xE2\x80\x94 yep, that's it, at tarnmail dot com, ta.",
         "email[1,13] "},
        {"It's orsa, that's O-R-S... \xE2\x80\x94 with an A? \xE2\x80\x94 yeah, O-R-S-A, dot lenk at tarnmail dot com.",
         "email[1,16] "},
        {"It's orsa \xE2\x80\x94 with an A? \xE2\x80\x94 yeah, dot lenk at tarnmail dot com.", "email[1,13] "},
        {"It's orsa dot lenk \xE2\x80\x94 and the end? \xE2\x80\x94 at, um, tarnmail dot com.", "email[1,13] "},
        {"I wrote talo dot venrik \xE2\x80\x94 was it? \xE2\x80\x94 anyway, write to pim at tarnmail dot com.",
         "email[12,16] "},
        {"I rang Tavik \xE2\x80\x94 did he answer? \xE2\x80\x94 yes, tavik at tarnmail dot com is the one.",
         "email[9,13] "},
        // a domain taken back and another said after "at" alone; a whole address said again is two
        {"It's pell dot arno at tarnmail dot com, no, sorry, at vossnet dot org, cheers.", "email[1,13] "},
        {"It's pell at tarnmail dot com, no, not tarnmail, at vossnet dot org.", "email[1,12] "},
        {"It's pell at tarnmail dot com, no, sorry, pell at vossnet dot org.", "email[1,5] email[8,12] "},
        {"Email pell at tarnmail dot com, no, at vossnet dot org you fill the form.", "email[1,5] link[8,10] "},
        // after the web's letters and a pause, every word up to the domain is the site's name
        {"Ours, w w w dot, ehm, brenlow farms and gardens dot co dot nz, have a look.", "link[1,13] "},
        {"Try w w w, um, dot brenlow farms dot co dot nz, ta.", "link[1,11] "},
        {"I typed w w w dot, ehm, and then it crashed, so try brenlow dot com.", "link[13,15] "},
        {"Ours, w w w dot, ehm, Mrs Tavik said brenlow dot co dot nz, have a look.", "link[9,13] "},
        // a short sound between pauses after a link's slash holds the path on; a word of the
        // sentence there ends it
        {"It's on brenlow dot com slash, ah, forms slash rent, have a look.", "link[2,9] "},
        {"It's on brenlow dot com slash, ah, you know, the forms.", "link[2,6] "},
        {"It's on brenlow dot com slash, ah, Tavik knows the rest.", "link[2,6] "},
        // a path said after the listener's question about it; a question with no path after it
        {"See kelvo dot org \xE2\x80\x94 slash what? \xE2\x80\x94 slash forms, ta.", "link[1,9] "},
        {"See kelvo dot org \xE2\x80\x94 got it? \xE2\x80\x94 yes, thanks.", "link[1,3] "},
        // an extension after a number of digits alone, a filler after its word or none
        {"You ring the hospital desk on zero nine zero, two seven five four, three one one two, extension six one nine, ok.",
         "phone[6,20] "},
        {"The desk is seven two six, nine nine eight, oh six oh eight, extension, uh, nine one oh, ok.",
         "phone[3,17] "},
        {"The desk is seven two six, nine nine eight, oh six oh eight, extension, uh, I forget.", "phone[3,12] "},
        {"My permit is six one eight, nine two seven three, extension two was granted.", "idNumber[3,9] "},
        {"My permit is nine three eight, seven oh four, six six, extension three months.", "idNumber[3,10] "},
        // a phone split by the listener's question between dashes; a question after it and no digits
        {"Her cell is oh two two, six six one \xE2\x80\x94 you got that? \xE2\x80\x94 yeah, eight eight three four, ta.",
         "phone[3,18] "},
        {"Her cell is oh two two \xE2\x80\x94 sorry, two two? \xE2\x80\x94 yes, two, six six one, eight eight three.",
         "phone[3,18] "},
        {"Her cell is oh two two, six six one, eight eight three \xE2\x80\x94 is that okay? \xE2\x80\x94 yes, I think so.",
         "phone[3,11] "},
        {"Her cell is oh two two, six six one, eight eight three four \xE2\x80\x94 and the flat? \xE2\x80\x94 six two.",
         "phone[3,12] "},
        {"Her cell is oh two two, six six one, eight eight \xE2\x80\x94 how old is she? \xE2\x80\x94 "
         "yeah, twelve, ten.",
         "phone[3,10] "},
        // a date of birth asked over, and said whole after the yes; a yes alone adds nothing
        {"Gran's birth date, the fourth \xE2\x80\x94 sorry, the fourth? \xE2\x80\x94 yes, the fourth of May, seventy.",
         "dateOfBirth[3,15] "},
        {"Gran's birth date, the fourth of May, seventy \xE2\x80\x94 is that right? \xE2\x80\x94 yes, it is.", "dateOfBirth[3,7] "},
        // the sign of a country's code with a filler after it
        {"It's plus, um, six one, three five eight, seven seven two one, ta.", "phone[1,11] "},
    };
    for (const auto& c : cases) EXPECT_EQ(found(c.text), c.expected) << c.text;
}

TEST(SpokenIdentifierTest, ShortLinksHandlesPausedLettersAndEndingsPutRight) {
    struct Case {
        const char* text;
        const char* expected;
    };
    const std::vector<Case> cases = {
        // a short host written whole with a path after it; without a path it is no link
        {"They sent me bit.ly/varo-kel-19 for the forms.", "link[3,3] "},
        {"Join t.me/pellowgroup for the dates.", "link[1,1] "},
        {"We ate at St.Ko and/or a cafe.", ""},
        {"She did her B.Com/MBA in Trenvale.", ""},
        {"he did b.tech/m.tech at kelvora", ""},
        // the at-sign's words before a name joined by an underscore
        {"Follow at the rate trenvale underscore clinic on Instagram.", "link[1,6] "},
        {"We met at the rate card desk on Monday.", ""},
        // letters spelled with a pause after each open the name part
        {"Her email's t, o, v, a, dot brisk at kelmail dot com, yes.", "email[2,11] "},
        {"Her email's v, e, dot brisk at kelmail dot com, yes.", "email[3,9] "},
        // the ending taken back and said again, after "or" and "it's"
        {"Use p dot vell at quorlaw dot biz, wait, it's dot info, sorry.", "email[1,11] "},
        {"The desk is intake at fenhollow dot org dot fj, or, no, it's dot gov dot fj.", "email[3,16] "},
        {"Mail tova dot rell at brakmoor dot in, nope, dot ac dot in, thanks.", "email[1,12] "},
        {"It's p dot vell at quorlaw dot com, wait, it's fine.", "email[1,7] "},
        {"Her site: w w w dot fenmarrow dot org dot gh, no, dot edu dot gh, they said.", "link[2,15] "},
        // a label taken back by its name and the one meant said after "it's"
        {"Mail dr dot venn at brakclinic dot com, sorry, not brakclinic, it's tollaclinic, thanks.", "email[1,12] "},
        {"Mail dr dot venn at brakclinic dot com, sorry, not today, it's late.", "email[1,7] "},
        {"mail dr dot venn at brakclinic dot com sorry not brak it's tollaclinic thanks", "email[1,12] "},
        // the address's last labels said again to confirm them
        {"mail tovo dot brask at kelmail dot org dot fj yes org dot fj because i used it", "email[1,9] "},
        {"mail tovo dot brask at kelmail dot org dot fj see pellam dot org dot fj too", "email[1,9] link[11,15] "},
        // a note of how a link is written said right after it
        {"browse w w w dot korvel dot org dot ws slash fj dash forms dash only not underscore", "link[1,13] "},
        {"head to brellmoor dot net slash bookings no www or nothing", "link[2,6] "},
        // a verb right after a possessive's noun is the sentence's, not a word of the site's name
        {"my cousin runs kelvo settlers trenby dot net dot ws since march", "link[3,9] "},
        {"we read it on their site kelp rights trenby dot net dot ws", "link[6,12] "},
        {"her site brells together dot org dot nz helps families", "link[2,7] "},
        // a clause's preposition after a page's name goes on with the sentence
        {"browse w w w dot velmassist dot in slash apply without the hyphen", "link[1,9] "},
        // a note of the name part's joiner after a provider's country ending
        {"mail the accounts dash trevoltex at outlook dot in hyphen not underscore", "email[2,8] "},
        {"mail the accounts dash trevoltex at outlook dot in the morning", ""},
        // a reflexive pronoun after a link is the sentence's
        {"Pay via w w w dot kelvo trenby dot in slash b k r itself, they said.", "link[2,13] "},
        // a word joined on by "dash" stays the page's, though shaped like the sentence's
        {"find it at facebook dot com slash clubs slash trev dash kolm dash hiring but you wait", "link[3,13] "},
        {"find it at facebook dot com slash clubs slash trev kolm hiring but you wait", "link[3,10] "},
        // a link's path said again after it names nothing new
        {"Try trenby folk dot org dot ws slash lessons, forward slash lessons, yeah.", "link[1,8] "},
        {"try trenby folk dot org dot ws slash lessons forward slash lessons yeah", "link[1,8] "},
        {"try trenby folk dot org dot ws slash lessons slash spring yeah", "link[1,10] "},
        // a word standing for a label not given names no site
        {"she thinks they all finish with dot net dot whatever, bless her.", ""},
        {"she uses kelvora dot com dot au, bless her.", "link[2,6] "},
        {"her site kelvora dot com slash forms dot something ask trenby", "link[2,6] "},
        // a platform's own name is the whole of its host's name
        {"he mailed the code for that meeting zoom dot com slash j slash four four one", "link[7,15] "},
    };
    for (const auto& c : cases) EXPECT_EQ(found(c.text), c.expected) << c.text;
}

TEST(SpokenIdentifierTest, HyphenedGroupsFarBirthCuesAndRemarksInsideCodes) {
    struct Case {
        const char* text;
        const char* expected;
    };
    const std::vector<Case> cases = {
        // a code's letters, or letters and digits, written as one word with hyphens between them
        {"The parcel number is K-T-R, eight-three-seven, five-oh-six, and it came by post.", "idNumber[4,6] "},
        {"Her member number is six-nine-three, one-five-eight, nine-B, on the card.", "idNumber[4,6] "},
        // letters that spell the word before them, or stand beside no bit of a code, are none
        {"My surname is Okafo, O-K-A-F-O, nineteen eighty-two is my year.", ""},
        {"We watched the X-Y-Z show on Friday.", ""},
        {"I came to the u-s, twenty ten, with my cousin Marta Vell.", ""},
        // two groups of four digits said one by one are a number, not a time; pairs are not
        {"The account, the old one, is two-oh-four-one, double-six-three-eight, I think.", "idNumber[6,7] "},
        {"The old one is two-eighty, six-forty, I think.", ""},
        // an extension said as an amount is dialled with the number where the sentence goes on
        {"Ring the depot on oh three, seven one five two, six six eight four, extension forty, and ask for Pell.",
         "phone[4,15] "},
        {"Ring the depot on oh three, seven one five two, six six eight four, extension twelve weeks ago they moved.",
         "phone[4,13] "},
        // a count after groups written with hyphens ends the code only when it counts them exactly
        {"my work id is three-one-eight two-five-six nine-nine-three nine digits and that is it", "idNumber[4,6] "},
        {"my work id is three-one-eight two-five-six nine-nine-three four digits and that is it", "idNumber[4,7] "},
        // a whole date said further on after a birth cue, in the answer after the question; a date
        // after a preposition, or without its year, is when something else was
        {"What's your father's date of birth? Hold on, he says ninth of May, nineteen fifty, he's right here.",
         "dateOfBirth[10,14] "},
        {"What's your father's date of birth? Hold on, he says he moved on the ninth of May, twenty twenty.", ""},
        {"They took both birth dates, so Kaylo's fourth of June, twenty twelve, and the baby, Tamsin, the second of "
         "March, twenty twenty.",
         "dateOfBirth[7,11] dateOfBirth[16,21] "},
        {"Her birth date sits on the form, and the hearing is fourth of June, next year.", ""},
        // a date after a preposition before its "the", or after a verb of another event, is that event's
        {"His birthday is coming up soon enough, but the tribunal sits on the eleventh of October, two thousand "
         "twenty-five, at the Vellow hall.",
         ""},
        {"Her birth date is on the form somewhere, and Nessa Tarrow died the sixteenth of November, nineteen sixty-three, "
         "at home.",
         ""},
        {"what's your father's date of birth hold on he says ninth of may nineteen fifty he's right here",
         "dateOfBirth[10,14] "},
        {"what's your father's date of birth hold on he says he moved on the ninth of may nineteen fifty", ""},
        // letters with no vowel right before a code's digits where no capitals are written; after
        // a determiner they name the number
        {"my nhi is qdf seven three one five then that is it", "idNumber[3,7] "},
        {"my nhi number is the qdf seven three one five then that is it", "idNumber[6,9] "},
        {"my nhi is hmm seven three one five then that is it", "idNumber[4,7] "},
        {"my member id is dr seven three one five then that is it", "idNumber[5,8] "},
        {"my member id is pls seven three one five then that is it", "idNumber[5,8] "},
        // a year after a word of time, then a count of years, is no code
        {"The case has run since twenty twelve, nine years now, and the lawyer keeps asking.", ""},
        {"The case file is twenty twelve, nine four four one, at the court.", "idNumber[4,9] "},
        // "birthday" and a word going on from it is the birth's; a noun after it names an event
        {"the office wanted my birthday so i wrote june fifth nineteen eighty-one but nobody checked",
         "dateOfBirth[8,11] "},
        {"the office booked my birthday dinner so i wrote june fifth nineteen eighty-one but nobody checked", ""},
        // an ordinal after a whole date that ended on its year opens what is said next
        {"Security stuff, then, date of birth, oh-four, oh-two, seventy-one, second pet's name, the lot.",
         "dateOfBirth[6,8] "},
        // a code broken off by a remark and read on is one code with the remark inside it; a remark
        // that names a number of its own opens another
        {"My permit is seven-one-four, two... sorry, the light's gone off, two-eight-three, six-six-oh, that's all.",
         "idNumber[3,11] "},
        {"my permit is seven-one-four two sorry the light's gone off two-eight-three six-six-oh that's all",
         "idNumber[3,11] "},
        {"My permit is seven-one-four, two... sorry, my phone is oh-seven-six, nine-eight-three, two-four-one-seven.",
         "idNumber[3,4] phone[9,11] "},
        // a year after a preposition in the remark is the remark's own
        {"The file is seven one four two... sorry, we moved in twenty eighteen, three kids, four dogs.",
         "idNumber[3,6] "},
    };
    for (const auto& c : cases) EXPECT_EQ(found(c.text), c.expected) << c.text;
}

TEST(SpokenIdentifierTest, BrokenOffStartsAndAskedBirthDatesKeepTheWholeAnswer) {
    struct Case {
        const char* text;
        const char* expected;
    };
    const std::vector<Case> cases = {
        // a day broken off by a dash or a filler and said again is one date of birth
        {"Her birthday is the 4th of \xE2\x80\x94 wait, the 14th of June 1971, sorry.", "dateOfBirth[3,12] "},
        {"her birthday is the 4th of \xE2\x80\x94 wait the 14th of june 1971 sorry", "dateOfBirth[3,12] "},
        {"Pim, born the sixth of, ehm, the sixteenth of March, twenty ten, is the youngest.", "dateOfBirth[2,11] "},
        {"The meeting was on the 3rd \xE2\x80\x94 sorry, the 5th of May at nine.", ""},
        // the birth asked as a question, the whole date answering it
        {"Date of birth, sir? Uh, ten, oh-two, seventy-three, day first.", "dateOfBirth[5,7] "},
        {"date of birth sir uh ten oh-two seventy-three day first", "dateOfBirth[5,7] "},
        {"When were you born? \xE2\x80\x94 Um, oh-five, oh-five, eighty-nine, all fives.", "dateOfBirth[6,8] "},
        {"when were you born \xE2\x80\x94 um oh-five oh-five eighty-nine all fives", "dateOfBirth[6,8] "},
        {"And the date of birth? \xE2\x80\x94 Yes, the twentieth of the fourth, eighty-seven, like my card says.", "dateOfBirth[7,12] "},
        {"Date of birth, sir? Uh, ten, maybe twelve people came.", ""},
        {"When were you born? \xE2\x80\x94 Um, in Karvale, near the river.", ""},
        {"The nurse checked when Tam was born so I told him, uh, four nineteen seventy-two, and he wrote it.", "dateOfBirth[12,14] "},
        // a sentence told, not asked, before the date, or an answer going on into a clause of its own
        {"I never knew when Pella was born. Uh, the 9th of June she died at home.", ""},
        {"When was he born? Um, the 4th of July we had the party.", ""},
        {"When was he born? Um, the 4th of July, at night.", "dateOfBirth[5,8] "},
        {"The clerk wanted Pella's birth date, so I said, um, the 4th of May was her wedding day.", ""},
        // a house number broken off and said again belongs to the address
        {"We lived at 614 \xE2\x80\x94 no, sorry, 641 Wenlow Court, Unit 3, Brantly, Ohio 44012 for a while.", "address[3,14] "},
        {"we lived at 614 \xE2\x80\x94 no sorry 641 wenlow court unit 3 brantly ohio 44012 for a while", "address[3,14] "},
        {"We stayed at sixteen \xE2\x80\x94 no, sixty \xE2\x80\x94 sixty Harrow Street, Penfield, New South Wales 2177, for a year.", "address[3,15] "},
        {"I'm at, uh, four twelve... four twelve Wendle Lane, Morrow, Kansas, the blue one.", "address[3,10] "},
        {"I live at, um, fourteen, um... fourteen Kelby Parade, Arlow, Brisbane 4123, close by.", "address[4,11] "},
        {"There were twelve \xE2\x80\x94 no, fifteen people at the hall.", ""},
        // a year or another number before a pause or a dash is not the house number broken off
        {"In 2019, uh, 14 Rowan Street flooded and Darvel lost the van.", "address[3,5] "},
        {"We had kids aged 4 and 6 \xE2\x80\x94 22 Tarrow Road was too small.", "address[8,10] "},
        {"We moved in 2019 \xE2\x80\x94 22 Tarrow Road, Kelbury, near the creek.", "address[5,8] "},
        {"we moved in 2019 \xE2\x80\x94 22 tarrow road kelbury near the creek", "address[5,8] "},
        // a unit and its number, or a code said over, before a pause in the address
        {"We are living at plot number 14, uh, Phase three, Kelvani, Pune 411021, near the office.", "address[4,12] "},
        {"She was staying at C-12, uh, C-21, Sector 9, Gurgaon, before the case.", "address[4,9] "},
        {"I stayed in flat 6, uh, for a year, then I left.", ""},
        // the places after a pause word that follows the address
        {"I stay at house 4, Close 2, uh, Federal Estate, Kelu, Enugu, doctor, it is near.", "address[3,11] "},
        {"We lived at 12 Kell Street, uh, Marlow is nice though.", "address[3,5] "},
        {"I stay at house 4, Close 2, uh, Tobeka, my cousin, lives there too.", "address[3,6] "},
        {"We were at 12 Kell Street, um, Gwendolyn, Thaddeus, they all came.", "address[3,5] "},
        // the rural round, town and postcode after the street
        {"her postal address is 418 korimako road rd 3 marrow bay 3110 by the orchard", "address[4,11] "},
        {"send it to 9 harlow lane denbury victoria three five five one we're at the back", "address[3,11] "},
        {"we lived at 12 kell street for two thousand days", "address[3,5] "},
        {"Send the papers to 41, Kamla Nagar layout, near the old tank, Kelvan 570021, my son will come.", "address[4,13] "},
        {"we were at 41 tarn street behind the bakery kelvan 570021 then moved", "address[3,10] "},
        {"We were at 41 Tarn Street, near the bakery, for two thousand days.", "address[3,5] "},
        // a name and a year, a sum or what a number is, not a town and its postcode
        {"We sent it to 41, Kamla Nagar layout, near the old tank, Tobeka 2019 signed for it.", "address[4,6] "},
        {"we lived at 12 kell road near the marae hemu 2019 he left", "address[3,5] "},
        {"we were at 41 tarn street near the bakery kelvo 4000 naira a month", "address[3,5] "},
        {"we were at 41 tarn street near the bakery kelvo 3110 was her number", "address[3,5] "},
        // a box or mail bag, its number, the town and the postcode
        {"can you post it to rmb 4410 tarrow victoria three five five one we're far out", "address[5,12] "},
        {"write post box 318 kelvan kerala 682019 madam i am moving", "address[1,6] "},
        {"he kept the box 12 near tarrow 2019 for years", ""},
        {"We kept it in a box 12, Marla Lopo 2020 wrote on it.", ""},
        {"post box 12 mary jonal 2019 she paid the rent", ""},
        {"Mail it to Rural Route 2, Box 17C, Marlow, Kansas, they don't come out here.", "address[3,9] "},
        {"mail it to rural route 2 box 17c marlow kansas they don't come out here", "address[3,9] "},
    };
    for (const auto& c : cases) EXPECT_EQ(found(c.text), c.expected) << c.text;
}

TEST(SpokenIdentifierTest, AddressesLinksAndPostcodesKeepAllTheirWords) {
    struct Case {
        const char* text;
        const char* expected;
    };
    const std::vector<Case> cases = {
        // e-mail addresses whose name part holds numbers or underscores are one finding
        {"Write to kofi dot mensah nineteen at protonmail dot com today.", "email[2,9] "},
        {"email p underscore osei forty at mail dot co dot uk", "email[1,10] "},
        {"email ada underscore eze two thousand at mail dot com for it", "email[1,9] "},
        // a verb of using before letters and numbers leads to the name part, is none of it
        {"For the club stuff use k four four one nine at harlow tech dot edu, it's mine.", "email[5,14] "},
        {"then use t r nine nine at gmail dot com for the forms", "email[2,9] "},
        {"You can see the notes at clinic dot org.", "link[6,8] "},
        // a name joined to letters, one told by its word; an initial and a family name before a word
        {"Write to banda underscore t dot m for mike at yahoo dot com.", "email[2,12] "},
        {"Mail k morrow legal at gmail dot com for the forms.", "email[1,7] "},
        {"mail k morrow legal at gmail dot com for the forms", "email[1,7] "},
        // a noun after a determiner before an initial is whom the mail went to
        {"i mailed the fella r dot ovell at tesnet dot co dot nz about it", "email[4,12] "},
        // a thing one signs up for at a site, unless mail is spoken of
        {"I signed up for the dental cover at d h b dot govt dot nz last week.", "link[8,14] "},
        {"email the clinic bookings at k e l v dot org", "email[3,10] "},
        {"Write to tomas dot reyes at k v l harbour dot org, the office.", "email[2,11] "},
        {"write to tomas dot reyes at k v l harbour dot org the office", "email[2,11] "},
        // without punctuation a pronoun after a country's ending that is a word too opens the next clause
        {"mail priyarao at kitemail dot in it belongs to my sister", "email[1,5] "},
        {"send to meenu at kestrelmail dot in that is the office one", "email[2,6] "},
        {"put a dot in it and stir", ""},
        // links, spelled letters and paths included
        {"Go to w w w dot lawhelp dot org slash forms dash two.", "link[2,12] "},
        {"it is on n z t a dot govt dot nz", "link[3,10] "},
        {"A polka dot is on her dress.", ""},
        // a country's or a new ending where the link ends, and a path of common words after "slash"
        {"Their site is mensahlegal dot in.", "link[3,5] "},
        {"their site is okonjolaw dot law", "link[3,5] "},
        {"It was a yellow dot in the corner.", ""},
        {"Read it at w w w dot fairwork dot gov dot au slash help, then ring.", "link[3,13] "},
        // a word that opens a noun phrase after "slash" goes on with the sentence
        {"go to pellam dot org slash the forms page", "link[2,4] "},
        {"go to pellam dot org slash the dash shop", "link[2,8] "},
        {"go to pellam dot org slash forms page", "link[2,6] "},
        // a word standing for a site's name not given, alone before the ending, is no link
        {"He tried the council page, something dot govt dot nz, no luck.", ""},
        {"he tried the council page something dot govt dot nz no luck", ""},
        {"Via the portal, portal dot tessmoor dot gov dot au, we booked.", "link[3,9] "},
        // a word called to the listener closes a path
        {"look up w w w dot tessmoor dot org slash help boy", "link[2,10] "},
        // a scheme's slashes said as "backslash"
        {"Go to h t t p s colon backslash backslash farrow trust dot org backslash apply.", "link[2,15] "},
        // a country's two letters spelled after its second level, with or without a cue before
        {"email it to hemi dot parker at orcon dot co dot n z she said", "email[3,12] "},
        {"There's a link on the card, wellnesshub dot co dot n z slash te puna, to book.", "link[6,14] "},
        {"there's a link on the card wellnesshub dot co dot n z slash te puna", "link[6,14] "},
        {"It's awatea kura dot school dot n z, the new one.", "link[1,7] "},
        {"I got a b dot c d at school.", ""},
        {"The link is bit dot l y slash three x y z, short one.", "link[3,11] "},
        {"her email was mere dot tamihana at waitaha law dot org dot n z i think", "email[3,13] "},
        // names of several words: a noun that leads to a domain right before "dot", two names in a
        // dotted name part, a name before spelled letters, a firm's name with "and", "my" before a
        // name whose own domain follows
        {"mail the reports to venkatesh dot iyer at zoho mail dot com", "email[4,11] "},
        {"Email me at ria dot dela cruz seventy-two at yahoo dot com dot p h, Attorney.", "email[3,14] "},
        {"You book online at mirrigang a h s dot org dot au slash book, or walk in.", "link[4,13] "},
        {"The chambers has a website, boateng and associates dot com dot g h, but no reply.", "link[5,12] "},
        {"Check smith and jones lawyers dot com dot au for the form.", "link[1,8] "},
        {"Their site is smith and sons dot co dot uk, have a look.", "link[3,9] "},
        {"You can see the notes at my results dot rivergate health dot org, the login.", "link[6,12] "},
        {"it is on my fairwork dot com page", "link[4,6] "},
        {"It's all at my health record dot gov dot au, you log in there.", "link[3,9] "},
        {"The website is my fitness pal dot com, she uses it.", "link[3,7] "},
        // "forward slash" before a path
        {"Go to legal aid dot org dot au forward slash help, it's free.", "link[2,10] "},
        {"look at fairwork dot com forward it to me", "link[2,4] "},
        {"I saw maria and john at the park.", ""},
        // a page named by a few words after "slash", up to the pause that closes the link
        {"The link they sent was abuja courts dot gov dot n g slash hearing list.", "link[5,14] "},
        {"See safe harbour dot org dot au slash new families, with the numbers.", "link[1,9] "},
        {"Check w w w dot bridgevisas dot com dot au slash documents before we lodge.", "link[1,11] "},
        {"he keeps the renters union dot org dot uk slash deposits saved.", "link[3,10] "},
        {"It's on their page, facebook dot com slash river assembly hall.", "link[4,10] "},
        {"go to nairobi courts dot go dot k e slash cause lists", "link[2,11] "},
        // without punctuation, one word before a word that joins the clause on
        {"there's a link on the card wellnesshub dot co dot n z slash te puna to book them", "link[6,14] "},
        {"check w w w dot bridgevisas dot com dot au slash documents before we lodge", "link[1,11] "},
        {"you can book on ourclinic dot co dot nz slash visits eh or just ring", "link[4,10] "},
        {"they posted it on legal aid dot org dot z a slash forms apparently", "link[4,12] "},
        // a page named by a plural is whole before a verb and its preposition
        {"go to courts dot govt dot n z slash permits fill in the form", "link[2,9] "},
        // a form of "have" or "be" after the page's name is the sentence's verb
        {"the club page kelvarra ferry hub dot org dot nz slash tides has the tide times", "link[3,11] "},
        // or before a pronoun or "then" that opens the next clause, but the speaker's "i"
        {"apply on immigration dot gov dot n g slash passport forms then wait", "link[2,10] "},
        {"it's on tenancy dot govt dot nz slash bonds mate i did it today", "link[2,8] "},
        // a domain's name said as several words, up to what leads to it
        // a scheme before a name of several words; a name of up to five words, "dash" inside it,
        // a preposition inside it only with another leading to it
        {"Try h t t p s colon slash slash quiet river dental dot com, they answer.", "link[1,13] "},
        {"it's on h t t p s colon slash slash forms dot harbour city clinic dot ie", "link[2,16] "},
        {"Sign in at h t t p s, um, colon slash slash, bright harbour dot org dot nz today.", "link[3,17] "},
        {"Check h t t p s colon forward slash forward slash kelp valley dot c a for times.", "link[1,15] "},
        // "i" and "a" spelled after other letters of a name
        {"Apply on n d i forms dot gov dot au today.", "link[2,9] "},
        {"Apply on k a rental dot com today.", "link[2,6] "},
        // a domain's name joined by "of", a name part with an apostrophe inside a name, a name part
        // of several words said again after "all one word"
        {"I wrote to j dot mensah at council of marrow dot gov last week.", "email[3,11] "},
        {"Her address is t dot ta'avale at river freight dot co dot nz, I think.", "email[3,12] "},
        {"Mail the desk at harrow mill at courts dot gov dot uk, that's all one word, harrow mill.", "email[4,11] "},
        {"mail the desk at harrow mill at courts dot gov dot uk that's all one word harrow mill", "email[4,11] "},
        // whose the address is, named between "care of" and the address
        {"Send it c/o Marden's Hall, fourteen Pell Street, Kelloway.", "address[2,8] "},
        {"send it care of marden's hall fourteen pell street kelloway", "address[2,9] "},
        // a unit's word closes a street's name whose type goes first; the town an address is
        // reached through, and its postcode, are the address's
        {"we stay at forty-one rue marchand est apartment nine verdun", "address[3,9] "},
        {"Nan lives at six Marrabine Road, via Brenton, twenty-four fifty, past the dam.", "address[3,9] "},
        {"nan lives at six marrabine road via brenton twenty-four fifty past the dam", "address[3,9] "},
        {"We live at six Marrabine Road, via the back gate.", "address[3,5] "},
        // where two streets meet, two names alone only where capitals show them; a room's corner is none
        {"They lived on the corner of Dunmore and Keel Street, Ashby, for years.", "address[3,10] "},
        {"they lived on the corner of dunmore road and keel street for years", "address[3,10] "},
        {"She sat in the corner of the room and cried.", ""},
        // the unit before the house number: its word, its letter and word, or its digits before a pause
        {"Right, it's four one two, nine Kestrel Parade, Dunmore.", "address[2,8] "},
        {"Bring it to shop B four, Tarrow Market, Elbin, please.", "address[3,8] "},
        {"Post went to D block, three one five, Vesper Nagar phase two, Pune.", "address[3,12] "},
        // an area laid out in parts stands where the street would, its part's word for the type
        {"We rented at forty-four C, Tallow Brook sector nine, Bhilwar, that year.", "address[3,9] "},
        {"we rented at forty-four c tallow brook sector nine that year", "address[3,8] "},
        {"My uncle stays at two one seven, Hollin Vale extension, Dormer.", "address[4,10] "},
        {"my uncle stays at two one seven hollin vale extension", "address[4,9] "},
        {"He got two weeks extension on the essay.", ""},
        {"they won four games in phase two", ""},
        {"We sold the shop, nine Kestrel Parade, Dunmore, went too.", "address[4,7] "},
        // a postcode corrected right after it by as many digits
        {"Send it to nine Kestrel Parade, Dunmore, four one seven two, no wait, four one seven three.", "address[3,16] "},
        {"send it to nine kestrel parade dunmore four one seven two no wait four one seven three", "address[3,16] "},
        {"Send it to nine Kestrel Parade, Dunmore, four one seven two, no wait, that's the old one.", "address[3,10] "},
        // a code of letters and digits the speaker names as the address
        {"Our digital address is K T dash four one two dash seven seven oh nine, behind the school.", "address[4,14] "},
        {"The IP address is one nine two dot one six eight.", ""},
        {"Look at saint brigid food bank dash cork dot ie for the hours.", "link[2,9] "},
        {"we went to w w w dot moving home dash leeds dot org dot uk slash rent", "link[3,16] "},
        {"just visit south coast renters dash n s w dot org dot au and fill it in", "link[2,12] "},
        {"It's on help in many tongues dot org dot nz, the new site.", "link[2,9] "},
        {"I read the article on farm safety week dot com yesterday", "link[5,9] "},
        {"he's got river bend tenants union dot org saved", "link[2,7] "},
        {"I found it on kids first dental dot com dot au, then booked.", "link[4,10] "},
        {"go to w w w dot citizens advice dot org dot uk forward slash debt dash and dash money", "link[2,18] "},
        {"it's on help dot org slash forms and they post them", "link[2,6] "},
        {"try on fresh start here dot org dot au for the forms", "link[2,8] "},
        {"she moved in dot com companies", ""},
        {"He said it was a dot com business, that they sold phones.", ""},
        {"Grandad moans the world is all dot com lately, and no letters.", ""},
        {"she kept staring at some dot com forum about moles", ""},
        {"Their page is hopewell dot org, I reckon dot org, anyway.", "link[3,5] "},
        {"their page is hopewell dot org i reckon dot org anyway", "link[3,5] "},
        // an adverb that bounds the name or a verb that names it leads to it
        {"Their site's just halifax newcomer hub dot ca, nothing fancy.", "link[3,7] "},
        {"their site does just say justice t t dot org nothing else", "link[5,9] "},
        {"the agent gave one website only global visa point dot in slash apply and", "link[6,12] "},
        {"I just checked legal aid dot org and nothing.", "link[3,6] "},
        {"She told me about kiwi jobs dot co dot nz last week.", "link[4,9] "},
        {"Honestly fairwork dot gov dot au helped a lot.", "link[1,5] "},
        {"I really like trade me dot co dot nz.", "link[3,8] "},
        {"their family law dot com page", "link[1,4] "},
        {"My friend uses gumtree dot com dot au for rooms.", "link[3,7] "},
        // letters spelled after "slash", a page's number where the link closes, a country's code
        // spelled that is a word too ("i n")
        {"see w w w dot bright start dot org slash f a q for more", "link[1,12] "},
        {"It's at renters guide dot ie slash chapter nine, page two.", "link[2,8] "},
        {"it's on kiorahelp dot org slash forms twenty times a day", "link[2,6] "},
        {"the link is help dot org slash india slash form two something like that", "link[3,10] "},
        {"check taxseva dot i n slash refund, then wait", "link[1,6] "},
        {"it's on tax status dash check dot gov dot in, easy", "link[2,9] "},
        {"We applied through orchard lane farms dot co dot nz slash jobs.", "link[3,11] "},
        {"it is on w w w dot tenant legal aid dot org slash forms", "link[3,13] "},
        // the speaker spelling a part of the address after it, letters joined by hyphens
        {"Write to nuala dot brennan at eircom dot net, that's b-r-e-n-n-a-n, okay?", "email[2,8] email[10,10] "},
        {"mail tariq underscore h at yahoo dot com the first bit is t-a-r-i-q", "email[1,7] email[12,12] "},
        {"Write to nuala at eircom dot net, not a-b-c.", "email[2,6] "},
        // or letters said one by one, told by a word that begins with them, joiners between them
        {"My email is kofi dot mensah at gmail dot com, that's K for kilo, O, F, I, yes.", "email[3,9] email[11,16] "},
        {"i'll spell it it's n g u y e n dot h at gmail dot com so n g u y e n yeah", "email[4,15] email[17,22] "},
        {"write down m underscore osei at gmail dot com, so that's M for mother, underscore, O-S-E-I.",
         "email[2,8] email[11,15] "},
        {"email kofi at gmail dot com, that's a b c for you", "email[1,5] "},
        {"Send it to hemi underscore k at gmail dot com, that's H E M I.", "email[3,9] "},
        {"Email kate dot hill at gmail dot com, that's H I double L, thanks.", "email[1,7] email[9,12] "},
        {"Email kate dot hill at gmail dot com, K like kite, A, T, E.", "email[1,7] email[8,13] "},
        {"send it to c dot ohalloran at eircom dot net it's o h a l l o r a n no apostrophe", "email[3,9] email[11,19] "},
        {"email r dot mensah at mensah and partners dot com dot gh", "email[1,11] "},
        // a letter the spelled part held twice taken back to once before "at"
        {"Mail it to b e n dot k o l l a r, no, one l, at aol dot com, for Gran.", "email[3,19] "},
        {"mail k o l l a r sorry one l at yahoo dot com tonight", "email[1,13] "},
        {"It was b a r, no, one r, at the desk.", ""},
        // a given name before an initial and a family name, said as what the address is
        {"It is tavish k morrow at outlook dot com, small letters.", "email[2,8] "},
        {"my email is priyanka r sethi at gmail dot com ok", "email[3,9] "},
        {"ask tavish k morrow at gmail dot com", "email[2,7] "},
        {"We had two rooms, no, one s at the end was ours.", ""},
        {"mail priya at northwindsolar dot in or ring them", "email[1,5] "},
        {"her mail is r dot osei at lakeside family clinic dot com dot au", "email[3,13] "},
        {"Book at the portal, marigold eye care dot in slash book.", "link[4,10] "},
        {"Put a big red dot in, then stop.", ""},
        {"Check healthy kids nt dot com dot au, they list them.", "link[1,7] "},
        {"The site is w w w dot legal aid dot vic dot gov dot au slash help.", "link[3,16] "},
        // the same words as a domain's name elsewhere name its organisation, when they are two or more
        {"we work for tallowmere farm supplies and their site is tallowmere farm supplies dot com",
         "organization[3,5] link[10,14] "},
        {"write to jo at tallowmere farm dot com, tallowmere farm will answer", "email[2,7] organization[8,9] "},
        {"use tallowmere dot com, tallowmere is good", "link[1,3] "},
        // one word before "at" and a path after the domain: a link, not an e-mail address
        {"They have a booking page at kwamedental dot com slash book.", "link[6,10] "},
        {"write to ama at kwamedental dot com", "email[2,6] "},
        // a spelled domain after "at" makes the word before it the name part, not a pronoun
        {"write to bookings at t e a i dot org dot ng", "email[2,11] "},
        {"email me at t e a i dot org", "link[3,8] "},
        {"There's a form at w w w dot tenancyhelp dot nz slash bond.", "link[4,12] "},
        // a slug or a handle after the slash, a scheme said before the name; no verb before the name
        {"She set up www dot fundit dot com slash f slash help dash for dash sam, for the fees.", "link[3,15] "},
        {"she runs snapgram dot com slash underscore tia underscore k and posts a lot", "link[2,9] "},
        {"Watch it on vidtube dot com slash at back pain with beth, twice a day.", "link[3,11] "},
        {"he shared it on tiktok dot com slash at jess dot harrow", "link[4,11] "},
        {"You book through h t t p s colon slash slash my clinic dot co dot nz, it never works.", "link[3,16] "},
        // a path said across the pauses around "slash"; a page's words up to what leads a clause
        {"It's at tenancy dot govt dot nz, slash, disputes, slash, tribunal, yeah.", "link[2,10] "},
        {"Go to ontario dot ca, forward slash, driver dash licence, and sign.", "link[2,9] "},
        {"Type in stateportal dot gov, slash, e filing, then your number.", "link[2,7] "},
        {"The site is stateportal dot gov dash, no, slash forms.", "link[3,5] "},
        {"It's on lawhelp dot org slash find legal help if you want it.", "link[2,8] "},
        {"it's on lawhelp dot org slash find legal help if you want it", "link[2,6] "},
        // without pauses, a page's words up to one said to the listener or one no page is named by;
        // a short link's code of letters and numbers mixed
        {"go to w w w dot tenant law dot on dot ca slash finding help there", "link[2,14] "},
        {"go to w w w dot m o m dot gov dot sg slash passes lah", "link[2,14] "},
        {"check w w w dot nimc dot gov dot ng slash enrolment biko or call them", "link[1,11] "},
        // a verb that leads to the site, or a preposition of the creoles, before a name of several words
        {"Follow instagram dot com slash lagos legal aid, they post updates.", "link[1,7] "},
        {"go pon legal aid council dot gov dot j m dem have it", "link[2,9] "},
        {"The link is bit dot l y slash three k nine x two, short link.", "link[3,12] "},
        {"go on benefitsdesk dot gov slash forms slash i ninety the form", "link[2,9] "},
        {"i found it on shelter dot org dot uk slash get help which was good", "link[4,11] "},
        {"go to w w w dot courts dot ie slash small claims i did it", "link[2,11] "},
        // pauses written on both sides of "dot" or "at"; a preposition inside a page's name
        {"It's w w w, dot, lawhelp, dot, org, yeah.", "link[1,7] "},
        {"It's sam dot lee, at, gmail dot com, no caps.", "email[1,7] "},
        {"I stood at the dot, at, the corner.", ""},
        {"They have a page, facebook dot com, slash, hope for renters, with updates.", "link[4,10] "},
        // a site's name said before how it is written; "my" before a name and a second level
        {"It's nairobi tenants, all one word, dot org, for help.", "link[1,7] "},
        {"the website is justice help one word dot org dot za i think", "link[3,10] "},
        {"I said one word, dot, and left.", ""},
        {"Try www dot brisk paws vet, no spaces, all one word, dot net dot au, the videos.", "link[1,14] "},
        {"Open https colon slash slash my desk dot carlow care, no space, dot org, then sign in.", "link[1,13] "},
        {"She booked through www dot tarrow labs, no space, dot in forward slash slots, and paid.", "link[3,13] "},
        // a page of several words: up to the note of how it is written where a preposition is
        // among them, up to the pause where none is; a note after the domain's ending
        {"Their page is tovi dot com slash hope for dara venn, all one word, so look it up.", "link[3,13] "},
        {"their page is tovi dot com slash hope for dara venn all one word so look it up", "link[3,13] "},
        {"Check tovi dot com slash forms for the visa.", "link[1,5] "},
        {"The man sent one, brill dot com slash cheap farm work two six, and I paid.", "link[4,12] "},
        {"the man sent one brill dot com slash cheap farm work two six and i paid", "link[4,12] "},
        {"There's a page, renters aid dot net dot nz, no spaces, for the bond.", "link[3,10] "},
        {"There's kelby aid dot net dot nz, no spaces in the forms, Orla said.", "link[1,6] "},
        {"The page is tovi dot com slash pella farm law, all one word, I think.", "link[3,9] "},
        {"We set up a page, tovi dot com slash keep the orlen family, for the costs.", "link[5,12] "},
        {"Somebody posted it on tovi dot com slash pella gist daily, and then it spread.", "link[4,10] "},
        {"Check it on tovi dot com slash agents only, not the forwards.", "link[3,7] "},
        {"She said see tovi dot com slash forms before the visit.", "link[3,7] "},
        {"my lawyer sent a link tovi dot com slash pella law slash meet to fix a time", "link[5,12] "},
        {"our agent gave us tovi dot ly slash m j visa four one for sending the papers", "link[4,12] "},
        {"our agent gave us bit dot ly slash forms for sending the papers", "link[4,8] "},
        {"It's on my health dot gov dot au, you log in.", "link[2,7] "},
        {"Go on centrelink dot gov dot au, slash, um, payments, and look.", "link[2,9] "},
        // a short word before "w w w" or spelled letters is the sentence's
        {"Check it pon w w w dot n c b dot gov dot j m, yuh see.", "link[3,14] "},
        {"fill it out pon n h t dot gov dot j m, dat one", "link[4,11] "},
        // a filler after "dot"; a handle said without pauses ends before a pronoun
        {"It was w w w dot, uh, kenya law dot org, something like that.", "link[2,10] "},
        {"go on y o u t u b e dot com slash at tenants union they have videos", "link[2,14] "},
        // after "w w w" the site's name may hold any word; a second level has its name before it
        {"Try, um, w w w dot help for renters dot org, that's it.", "link[2,10] "},
        {"go to uh legal aid dot org dot nz and book", "link[3,8] "},
        {"It was on, um, my gov dot au, then the login.", "link[4,7] "},
        {"look it up on gov dot uk today", "link[4,6] "},
        // a filler after a joiner in the name part
        {"You can reach me at ngozi dot, um, okeke at yahoo dot com, okay.", "email[5,12] "},
        // a firm's names joined by "and" in a domain; "w w w" after "at" opens a link
        {"her email is k dot mensah at mensah and tetteh law dot com", "email[3,12] "},
        {"you can look them up at w w w dot safe haven dot org dot uk", "link[6,15] "},
        // a domain's piece joined by "dash"
        {"My work email is t underscore nguyen at abc dash logistics dot com dot au.", "email[4,14] "},
        {"Their site is mensah dash boateng dot co dot uk slash contact.", "link[3,11] "},
        // an initial before the name part, a letter before "dot" that starts it, a name spelled out
        {"he emailed me from a kowalczyk at pdoffice dot net", "email[4,9] "},
        {"Mi email a shanice dot campbell at yahoo dot com, yuh see it?", "email[3,9] "},
        {"It's d j shah at sky dot com, so D J, then shah.", "email[1,7] "},
        {"you can email my caseworker d dot okafor at northlegal dot org dot au", "email[5,13] "},
        {"her email was n a d i a at hotmail dot com", "email[3,11] "},
        {"the email is ana dot r dot silva at proton dot me and he replied", "email[3,11] "},
        // a name part spelled with pauses and a letter's word
        {"You can email m as in Mike, o r a n, dot, s h e a at eircom dot net, thanks.", "email[3,19] "},
        {"My email is b for bravo, o b at hotmail dot com, Bob.", "email[3,11] "},
        {"email t o m as in mary at post dot ie", "email[1,10] "},
        {"It's smith dot k o b at gmail dot com.", "email[1,9] "},
        // a filler inside the name part, before or after a joiner; an ordinary word before it is the sentence's
        {"It's c, um, murphy underscore law at gmail dot com, all lower case.", "email[1,9] "},
        {"yeah it's intake um dot toronto at northside legal clinic dot ca i had to ask", "email[2,11] "},
        {"It's dylan underscore k, underscore ninety-seven at hotmail dot com.", "email[1,9] "},
        {"It's jo, dot, smith at gmail dot com.", "email[1,7] "},
        {"Yeah, um, jo at gmail dot com, that's mine.", "email[2,6] "},
        {"My daughter Aaliyah, uh, aaliyah mohammed at gmail dot com, she reads it.", "email[4,9] "},
        {"my daughter aaliyah uh aaliyah mohammed at gmail dot com she reads it", "email[4,9] "},
        {"send it to mih daughter aaliyah uh mohammed two zero oh five at gmail dot com", "email[5,15] "},
        {"Email the office, uh, admin at harbour legal dot org dot nz, they answer.", "email[4,11] "},
        // a name part of several words: two names, a title in small letters, words after a joiner,
        // ordinary words after what leads to an address where mail is spoken of
        {"Um, sorry, it's sipho ndlovu seven seven at yahoo dot com, well.", "email[3,10] "},
        {"it's chua wei ling at singnet dot com dot sg can", "email[1,9] "},
        {"my lawyer priya deol pdeol at deol law dot ca", "email[4,9] "},
        {"so mi give dem sharon dot powell seventy-six at hotmail dot com", "email[4,11] "},
        {"I sent it to advocate zafar at gmail dot com", "email[4,9] "},
        {"he used tariq dot visa consultant at hotmail dot com", "email[2,9] "},
        {"The email they gave me is records at port maria health dot gov dot jm, but", "email[6,14] "},
        {"the portal sends it from, um, no reply at mercy ridge health dot org, so", "email[6,13] "},
        {"My email, it's just jo at gmail dot com.", "email[4,8] "},
        {"They send it from do not reply at nhs dot net, so.", "email[4,10] "},
        {"Send it to accounts payable team at acme dot com please.", "email[3,9] "},
        {"The address is help desk at uni dot ac dot za, for students.", "email[3,10] "},
        // a piece written as a recogniser writes it, how it is written said before "at", an
        // ending spelled
        {"Email me at jo_smith at yahoo dot co dot uk, thanks.", "email[3,9] "},
        {"Email j dot o'brien at eircom dot net.", "email[1,7] "},
        {"It's jsmith, all one word, at gmail dot com.", "email[1,8] "},
        {"It's ama at gmail dot c o m.", "email[1,7] "},
        // fillers and pauses around "at" and before "dot"; how it is written said before "at"
        {"It's tanesha reid eighty-nine, um, at gmail dot com.", "email[1,8] "},
        {"It's jo dot smith at, uh, gmail dot com.", "email[1,8] "},
        {"It's jo dot smith at gmail, um, dot com.", "email[1,8] "},
        {"It's jo dot smith, at gmail dot com.", "email[1,7] "},
        {"It's for jo, at legal aid dot org.", "link[4,7] "},
        {"my email is ama boateng no space at yahoo dot com", "email[3,10] "},
        {"I wrote the letters at legal aid dot org", "link[5,8] "},
        // a given name before an initial or a second given name, a particle in the family name, a
        // name said then spelled; whom the mail goes to after the word for mail is the sentence's
        {"Email me at rosa m dot gomez at yahoo dot com if you need it.", "email[3,10] "},
        {"my address is anna marie dot kelly at outlook dot com", "email[3,10] "},
        {"Write to omar bin yusuf at yahoo dot com today.", "email[2,8] "},
        {"her email is maria dot da silva at uol dot com dot br", "email[3,12] "},
        {"Send it to pieter van der berg at ziggo dot nl please.", "email[3,10] "},
        {"His e-mail is tom, T O M, dot reed at gmail dot com.", "email[3,12] "},
        // a name said then spelled right before "at"; letters that spell another word leave it out
        {"My email is rangi, R A N G I, at xtra dot co dot nz.", "email[3,14] "},
        {"it's dana, d a n a, at gmail dot com", "email[1,9] "},
        {"ask for leo, k a i, at gmail dot com", "email[3,9] "},
        // a name of three short words of one syllable, the lists holding only some; ordinary
        // short words before a name stay out
        {"Her email is goh bee wai at yahoo dot com.", "email[3,9] "},
        {"my email is now just jo at gmail dot com", "email[5,9] "},
        {"Email me kwame22 at gmail dot com tonight.", "email[2,6] "},
        {"email po jessa at gmail dot com", "email[2,6] "},
        // a noun alone after the verb of mailing that opens the sentence is the name part
        {"Email contact at hartley solicitors dot co dot uk with the form.", "email[1,8] "},
        {"email enquiries at northgate housing dot org dot uk for a form", "email[1,8] "},
        // a provider named without its ending where mail or reaching is spoken of; not a company
        {"You can reach me on kofi mensah at gmail, just gmail.", "email[5,8] "},
        {"Contact her, she works at yahoo in the city.", ""},
        {"Email him or ask kofi at Yahoo.", ""},
        // a name part given in a first go, then "at" and the domain: two findings
        {"The first part is tunde underscore bakare, then at mail dot com, no dot.", "email[4,6] email[8,11] "},
        {"send the report to adjoa dot boateng um and then at ashesi coast dot edu dot gh", "email[4,6] email[10,16] "},
        {"I told them, then at home dot com we met", "link[5,7] "},
        {"The first part is tundebakare, then at mail dot com.", "email[4,4] email[6,9] "},
        {"We met Sarah, then at legal aid dot org they said no.", "link[5,8] "},
        {"the first part is tunde underscore bakare then at mail dot com no dot just the underscore",
         "email[4,6] email[8,11] "},
        // a firm's names joined by "and" after a name, a country's letters after a second level
        {"send it to admin at kellett and price lawyers dot com dot au", "email[3,12] "},
        {"write to jo at hale stone and brown lawyers dot com", "email[2,10] "},
        {"she email me from outreach at c m o dot org dot tt", "email[4,12] "},
        {"Send it to jo dot smith at gmail dot com dot no.", "email[3,9] "},
        {"It's jo @ gmail dot com, yeah.", "email[1,5] "},
        // the at-sign and the dot said by other names, where an address is said, and not elsewhere
        {"My email id is ravi dot kumar at the rate gmail dot com.", "email[4,12] "},
        {"It's s dot gill, at sign, lowmoor dot gov dot uk, yes.", "email[1,10] "},
        {"Her email's tash period nguyen at bigpond dot net dot au.", "email[2,10] "},
        {"it's gemma full stop hollis at nhs full stop net", "email[1,9] "},
        {"C'est marie tremblay arobas videotron point ca.", "email[1,6] "},
        {"C'est, uh, marie-eve tremblay arobas videotron point ca, with a dash.", "email[2,7] "},
        {"email me on john underscore doe at the rate of yahoo dot co dot in", "email[3,14] "},
        // India's ending after a mail provider's name, or before a word to the listener
        {"Email is vijay dot k at yahoo dot in, sir.", "email[2,8] "},
        {"email is vijay dot k at rediffmail dot in sir", "email[2,8] "},
        {"my id is raju point kumar at rediffmail point com", "email[3,9] "},
        {"That was the period at school when I was sick, at the rate of two a week.", ""},
        {"She got full marks at school, full stop.", ""},
        // a name of three short names before "at", one of them a word too
        {"It's tan wei ming at singnet dot com dot sg.", "email[1,9] "},
        {"It's the tan one at the shop, he said.", ""},
        {"My nephew uses little monster at the library on a computer.", ""},
        {"sugar was two point eight at that point only and at the rate it is dropping", ""},
        {"I signed it at the rate of five dollars a week, period.", ""},
        // a name part of a few ordinary words, "the" or "and" between them and numbers after
        {"His email's tony the tiger at hotmail dot com.", "email[2,8] "},
        {"my cousin uses lekker braai guy at mweb dot co dot za", "email[3,11] "},
        {"It's sweet mother two thousand and five at gmail dot com.", "email[1,10] "},
        // led by "email" said as a verb, or by a preposition after whom one writes to; no particle
        // after the verb
        {"reach me on blue sky fifty-five at gmail dot com", "email[3,9] "},
        {"email mi at island gyal at yahoo dot com seen", "email[3,8] "},
        {"email ah siew fen noodles at gmail dot com", "email[2,8] "},
        {"Send to emeka two thousand and five at yahoo dot com, na my old one.", "email[2,10] "},
        {"It's the forms at health dot gov dot au.", "link[4,8] "},
        {"I booked at passport dot gov dot ph, then I went.", "link[3,7] "},
        // an address without its ending, corrected by the same provider's in full
        {"It's rasheed williams at gmail, no, wait, rasheed dot williams at gmail dot com.", "email[1,4] email[7,13] "},
        // an ending said again is no link; nor is a creole's word after a path
        {"Uh, kangaroomum at outlook dot com, or was it dot com dot au?", "email[1,5] "},
        {"check w w w dot mobaymedicalcentre dot com slash appointments fi book", "link[1,9] "},
        // the letters of the web said by their count or name, the scheme's slashes by their count,
        // and a path opened by "backslash"
        {"Go to double-u double-u double-u dot ghanajobs dot com dot gh, they have it.", "link[2,10] "},
        {"You go to triple w dot visahelp dot co dot in slash track, then check.", "link[3,12] "},
        // "dot" said by another name in a link, with no "at" to tell it: after the web's letters,
        // around a second level, before an ending that closes the link; a decimal or a sentence is none
        {"Visit w w w point visa seva point gov point in, sir.", "link[1,10] "},
        {"go to legal aid period org that's period not dot", "link[2,5] "},
        {"it was a trial period net of costs the judge said", ""},
        {"It is on h t t p s colon double slash hcorders dot nic dot in slash forms, you can download.", "link[3,17] "},
        {"He said w w w dot tenantclinic dot ca backslash forms, but I think.", "link[2,10] "},
        // an article inside a page's name that a pause closes, and none the sentence goes on past
        {"Have a look at youthminds dot org dot au forward slash find a centre, the GP says.", "link[4,13] "},
        {"It's on legalaid dot org dot au slash forms a lot of people say.", "link[2,8] "},
        {"have a look at youthminds dot org dot au forward slash find a centre the gp says", "link[4,13] "},
        {"its on legalaid dot org dot au slash forms a friend told me", "link[2,8] "},
        // a name of three words or with a particle after a pause; an ending closes the domain
        // before a "hyphen" the sentence goes on with
        {"The officer from manpower, siti aisyah binte osman at manpowerhub dot gov dot sg, she did it.",
         "email[4,13] "},
        {"the lawyer is e dot ofori hyphen atta at ghanalegal dot com dot gh hyphen between ofori and atta",
         "email[3,13] "},
        // a domain written as one word, but no abbreviation
        {"then his website is kopiloverfoods.sg, no w w w.", "link[4,4] "},
        {"We met at the U.S. embassy, i.e. the big one.", ""},
        // a provider named without its ending after the sign said by name or where its name
        // speaks of mail
        {"My gmail is kofiboateng eighty, at gmail.", "email[3,4] "},
        {"My email is deepa, d e e p a, one two three at gmail dot com.", "email[3,15] "},
        {"She is only saying pinky two thousand at the rate gmail, she never says the rest.", "email[4,10] "},
        // an address in two pieces, the name part first; one said in full before is no piece
        {"His address starts with bongani dot mthembu, and after that it's at khanyalaw dot co dot za, I wrote it.",
         "email[4,6] email[11,16] "},
        {"the first part is sam underscore njoroge two zero and then the end is just at gmail dot com",
         "email[4,8] email[15,18] "},
        {"You can email d dot okafor at northlegal dot org dot au, or use the form at northlegal dot org dot au slash referral.",
         "email[3,11] link[17,23] "},
        {"It's jo dot smith@gmail dot com, yeah.", "email[1,5] "},
        {"It's mike dot jones@outlook.com, on the form.", "email[1,3] "},
        {"its mike underscore jones@outlook.com i think", "email[1,3] "},
        // a landmark between the parts of an address, "care of" before it, a road by its number
        {"We stay at number nine, Okafor Close, opposite the police station, Enugu, the blue gate.", "address[3,11] "},
        {"I live at twelve Birch Lane, near the junction.", "address[3,5] "},
        {"Our address is house number two twelve, third cross, fourth main, Jayanagar, Bangalore, five six zero zero four one.",
         "address[3,18] "},
        {"The fourth main, the biggest, is closed.", ""},
        {"Our house is No. 6, 2nd Cross, 4th Main, Kelvanur, Pellapur 560099, sir.", "address[3,11] "},
        {"The 4th Main, the biggest, is closed.", ""},
        {"Mi live twelve Hope Road, Kingston ten now, with mi cousin.", "address[2,6] "},
        {"Plot forty, near the water tank, Gandhi Nagar second cross, Hubli, five eight oh oh two oh.", "address[0,16] "},
        {"Send it care of fourteen Mill Lane, Ashford, please.", "address[2,7] "},
        {"Address is C slash O Ramesh Kumar, house number five, Gandhi Road, Madurai, sir.", "address[2,12] "},
        {"Post it c slash o twelve Wendon Street, Fairlie, my aunt's.", "address[2,8] "},
        {"post it c slash o twelve wendon street fairlie my aunt's", "address[2,8] "},
        {"We lived at lot seven, Route twelve, Harrisville, West Virginia, two six three six two.", "address[3,14] "},
        {"The crash was on Route nine, near the exit.", ""},
        {"Mail it to three-oh-seven, two-eighty King Street East, Hamilton.", "address[3,8] "},
        {"we stayed at two-one-six ndlovu street zone three when they came", "address[3,7] "},
        {"We're at house number two thousand and seventy-one, zone six, Tembisa, sixteen thirty-two.", "address[2,12] "},
        // a postcode read out after its name; a box with one number, a delivery round after the street
        {"My address is seventeen Nelson Street, and the postcode is one zero six one.", "address[3,5] address[10,13] "},
        {"the zip code is six two seven oh four", "address[4,8] "},
        {"Post it to PO Box twenty-two, Mbale, that's easiest.", "address[3,6] "},
        {"Send it to thirty-two Lighthouse Road, R D one, Kaitaia, please.", "address[3,9] "},
        // the flat's number read digit by digit after the street, between pauses or before a name
        {"She's at fourteen ten Sunset Boulevard, number two oh six, Los Angeles, with her kid.", "address[2,11] "},
        {"she's at fourteen ten sunset boulevard number two oh six los angeles with her kid", "address[2,11] "},
        // a rural route or delivery round spelled, and the places after it; a flat's code after "number"
        {"I'm at R R two, Box fifty, Millbrook, Ontario, out in the country.", "address[2,8] "},
        {"The farm is at R D four, Te Aroha, down the end.", "address[4,8] "},
        {"I live at block two one five, Bedok North Street one, number oh four dash two two, can.", "address[3,16] "},
        {"i live at block two one five bedok north street one number oh four dash two two can", "address[3,16] "},
        {"address block ten kaki bukit lorong one singapore four one zero zero one zero can", "address[1,13] "},
        // a postcode after its name at the end of the places; a private mail bag and its number
        {"Address is twelve M G Road, Pune, pin code four one one zero zero one, sir.", "address[2,14] "},
        {"Post to P M B one two three four, Ikeja, Lagos, they will collect.", "address[2,10] "},
        {"post to pmb one two three four ikeja lagos they will collect", "address[2,8] "},
        // an Irish code whose routing key opens with a small "a", the whole code after it
        {"we're in six church road bray county wicklow a nine eight x y two three yeah", "address[2,14] "},
        {"we did a nine eight hour day at the plant", ""},
        // without punctuation: a unit's letters with "a" among them, a type's word before the type,
        // a street after a landmark, the places back to their preposition before a postcode
        {"we live at house number k a two one four dash three three one kaneshie estate accra", "address[3,16] "},
        {"mi address is twelve hyde park road apartment two kingston five opposite the church", "address[3,10] "},
        {"post the results to twenty-two saddle road maraval port of spain my cousin will collect", "address[4,10] "},
        {"the house is plot nine near the water tank gandhi nagar second cross hubli", "address[3,13] "},
        {"it's at glenmore kilcullen county kildare r five one k x two eight", "address[2,12] "},
        // a locality the lists do not know after a numbered part of a place, before a clause
        {"we stayed at house number d two one four accra zone two tesano near the market", "address[3,12] "},
        // a numbered part of the township said before the home's unit
        {"I stay in section B, house one two three, Mabopane East, next to the school.", "address[3,10] "},
        // a named place with its kind in small letters, when more of the address follows
        {"We lived at nine Route four, lot six, Green Acres trailer park, Dothan, Alabama, three six three oh one.", "address[3,18] "},
        {"It's at twelve Birch Lane, Green Acres trailer park, I think.", "address[2,6] "},
        // places after a locality's number
        {"He's at house number eighteen, Gulberg three, Lahore, near the market.", "address[2,7] "},
        // and without punctuation; "in" before a place or an article, a word to the listener after them
        {"we live in house fifty-two block b gulberg three lahore near the park", "address[3,9] "},
        {"her address is house four five two zone nine moletsane in the township", "address[3,9] "},
        {"we live at house twelve street five model town lahore ji", "address[3,9] "},
        {"mi deh a lot nine bog walk saint catherine wid mi granny", "address[3,8] "},
        {"mi live top road district mount pleasant saint ann up in the hills", "address[2,8] "},
        // a place named with its first word before a name after one unit of a home
        {"Na plot twenty-one, Elelenwo Oyigbo, Port Harcourt I dey, near the roundabout.", "address[1,6] "},
        // a town no list knows before an article, but no word of the language
        {"it's eighteen b queen street whanganui the back unit", "address[1,5] "},
        {"the neighbours at nine twelve maple street unit two heard the noise", "address[3,8] "},
        // a house or street named without a type, closed by a postcode
        {"We rented at fourteen Cnoc na Gaoithe, Tralee, County Kerry, V nine two, K X two eight, then left.", "address[3,16] "},
        {"We rented at fourteen Cnoc na Gaoithe, Tralee, for a year.", ""},
        // a short word in small letters between the capitals of a street's name
        {"She lives at five Rua das Flores, Lisbon.", "address[3,7] "},
        // a zip code's four more digits after "dash"
        {"It's four twenty Elm Street, Austin, Texas, seven eight seven oh one, dash, two three four five.", "address[1,16] "},
        // a postcode said as a number after the places
        {"Our office is at suite two, fifteen Long Street, Cape Town, eight thousand and one.", "address[4,14] "},
        // Canadian and Irish postcodes read out; a rural route with "number"
        {"It's four-eighty King Street East, Hamilton, L eight N, one B two.", "address[1,11] "},
        {"We're at Rathmore, Ballinagh, H twelve, P X two seven, no number.", "address[2,9] "},
        {"I live on R R number two, site nine, box four, Innisfail, T four H, one P two.", "address[3,17] "},
        // a British postcode read out letter by letter and number by number
        {"We live at forty-three Bramble Walk, Sneinton, Nottingham, N G two, four L X.", "address[3,13] "},
        {"She's at flat nine, Churchill House, Peckham Road, London S E fifteen, council flat.", "address[2,11] "},
        {"the postcode is m one four four p x i think", "address[3,8] "},
        {"the postcode is e c one a one b b", "address[3,9] "},
        {"so a b two four i k went", ""},
        // street addresses with spelled numbers, units, places and postcodes
        {"We lived at forty-one Acacia Drive, unit four B, Brisbane, four oh one two.", "address[3,13] "},
        {"it was like an hour and ten minutes each way", ""},
        {"i'm at nine Quay Road, Westport, County Mayo, F28 K2D6, by the harbour", "address[2,9] "},
        {"im at nine quay road westport county mayo f28 k2d6 by the harbour", "address[2,9] "},
        // a rural route with its site and box, then the places and the postcode
        {"Post goes to RR three, site two, box nine, Truro, Nova Scotia, B2N 5B3.", "address[3,13] "},
        {"post goes to rr three site two box nine truro nova scotia b2n 5b3", "address[3,13] "},
        {"We lived at forty Elm Street, apartment two I, Newark.", "address[3,9] "},
        {"We were in Apartment two I think, at forty Elm Street, Newark.", "address[8,11] "},
        // a flat's code before the house number, a floor after the street
        {"our flat is 3F, 120 Main St, Brooklyn, NY 11201.", "address[3,9] "},
        {"i moved to 9 kent road 2nd floor", "address[3,7] "},
        {"We lived at forty Elm Street, third floor rear, Newark, for a year.", "address[3,9] "},
        {"flat nine, twenty Ferry Road, Hull was the worst place", "address[0,5] "},
        {"we lived at nineteen ferry road hull h u then moved", "address[3,5] "},
        {"They moved to plot eleven, Marina Crescent, Ikoyi.", "address[3,7] "},
        {"Send it to 14 Tarn Road, Kendal LA9 7DL.", "address[3,8] "},
        {"the postcode is m3 5fs", "address[3,4] "},
        {"Walk down the road to the corner shop.", ""},
        {"We live at twelve Willow Park, Athlone.", "address[3,6] "},
        {"It went to nine Harbour Road, Howth, Dublin thirteen, last May.", "address[3,8] "},
        {"We moved to six Mill Lane, Leeds eleven years ago.", "address[3,6] "},
        {"We lived at four Rose Terrace, Swansea, S A one, two B B.", "address[3,12] "},
        {"Her clinic is at Baraka Plaza, second floor, Kimathi Street, Nyeri.", "address[4,10] "},
        {"We met on the third floor, Kimathi Street side.", ""},
        {"Her office is at nine Kenyatta Avenue, Nakuru, second floor.", "address[4,7] "},
        {"We rent at house number K B two one, dash, four four seven, Adenta Estate, Accra.", "address[3,15] "},
        {"we rent at house number k b two one dash four four seven adenta estate accra near the school", "address[3,15] "},
        {"they moved to unit five forty lake road manila city near the market", "address[3,9] "},
        {"the letter went to flat nine eleven mill lane dublin twelve and they never came", "address[4,10] "},
        {"we stayed at flat two ten mill lane dublin twelve times a year", "address[3,8] "},
        {"the letter went to nine kelbrook lawn dublin twenty-two the one by the shop", "address[4,8] "},
        // a street's code joined by "slash" after its name
        {"Our address is No. six, Jalan Merbok four slash twelve, Taman Lerek, by the old school.", "address[3,11] "},
        {"our address is no six jalan merbok four slash twelve taman lerek by the old school", "address[3,11] "},
        {"it went to flat one nine kereru street wairoaville which was sold", "address[3,8] "},
        {"we lived at flat three shanti apartments m g road indiranagar bengaluru five six zero zero three eight", "address[3,17] "},
        {"we took the kids to the park twice", ""},
        // what stands before the house number: units within units, a box, a round, "and" and "slash"
        {"We stayed at flat six, block D, Okoro Close, Yaba.", "address[3,9] "},
        {"Our place is door number nine, Nehru Nagar second cross, Salem.", "address[3,10] "},
        {"The flat was at flat one, three hundred and four Tory Street, Te Aro.", "address[4,13] "},
        {"we rented at four slash eleven Pitt Street", "address[3,7] "},
        {"We're at R D four, two hundred and nine Kahika Road, Gisborne four oh one oh.", "address[2,15] "},
        // a street's type before its name, and the house number after it
        {"She lives at Calle Morelos number sixteen, Colonia Centro, Puebla.", "address[3,9] "},
        {"Post goes to PO Box two eight one, Tennant Creek, oh eight six oh.", "address[3,13] "},
        {"Our mail goes to PO Box 4471.", "address[4,6] "},
        {"my post goes to p o box four four one", "address[4,9] "},
        {"The box was by the door.", ""},
        // places a postcode closes after a unit, with no street at all
        {"I stay at room four, Kaveri Hostel, Ravet, Pune four one one oh four four.", "address[3,14] "},
        {"I had room four, then a bigger room.", ""},
        // two units and a place the lists know, with no street at all; not rooms of a building
        {"We lived in Apartment twelve, Building C, Bole, Addis Ababa.", "address[3,9] "},
        {"It was room nine, level two, Hospital wing.", ""},
        {"they moved to plot number nine kubwa abuja", "address[3,7] "},
        {"he lives at house number twelve ward number four pokhara", "address[3,9] "},
        {"I had flat two, London was too dear.", ""},
        // a unit's letter and digits read one by one, a phase of an estate, an estate's name
        {"Our house is house number D two five eight, Adenta Housing Estates, Kumasi, near the station.",
         "address[3,12] "},
        {"Our address is Block four, Lot six, Phase three, Sunrise Homes, Imus, Cavite.", "address[3,12] "},
        {"our address is block four lot six phase three sunrise homes imus cavite", "address[3,12] "},
        {"Phase two of the project starts in June.", ""},
        // a street whose type comes first after the house number
        {"i live at fifty-one jalan ampang kuala lumpur", "address[3,7] "},
        // a house's letter after its number, "a" too without capitals
        {"the address was seven a kingsley avenue hounslow tw3 4ab", "address[3,9] "},
        // without capitals: a building between the unit and the street, and places the lists know
        {"our flat is flat six kaveri niwas twelve hill road", "address[3,9] "},
        // the town after a numbered part of it, before a clause goes on
        {"we stayed in flat number two one four ganga kutir apartments sector nine ravelli that was my brother's",
         "address[3,13] "},
        {"we lived at nine okafor street kaduna", "address[3,6] "},
        {"we lived at nine okafor street then moved", "address[3,5] "},
        {"my postal is po box four one two alice springs northern territory oh eight seven one", "address[3,15] "},
        // a side after the street's type and a Canadian postcode
        {"We were at seven ten Bloor Street West, M6G 1L5 then.", "address[3,9] "},
        // a common word in a street's name written with capitals, when the name has its own word too
        {"She moved to eleven Little Mersey Street, Liverpool.", "address[3,7] "},
        {"He rang at eleven Great Street.", ""},
        {"She lives at flat four c, twelve hundred Grand Concourse, Bronx, New York.", "address[3,12] "},
        {"We lived at nine Banksia Rise, Mildura.", "address[3,6] "},
        {"Prices rise every year.", ""},
        {"she moved to eleven little mersey street liverpool", "address[3,7] "},
        {"he rang at eleven then went up the street", ""},
        // letters past ASCII in names, whether or not the recogniser writes capitals
        {"We live at twelve Kōwhai Street, Ōtara, Auckland two oh two three, eh.", "address[3,11] "},
        {"we live at nine pōhutukawa street Ōtāhuhu auckland two oh two three eh", "address[3,11] "},
        // a house number and a lane numbered before the street, with and without commas
        {"We rented at house number three hundred and six, Gulli number two, Shastri Nagar, Meerut, near the market.", "address[3,14] "},
        {"My uncle is at house number fifty-six, street number three, Model Town, Lahore.", "address[4,12] "},
        {"my uncle is at house number fifty-six street number three model town lahore", "address[4,12] "},
        {"we rented number eight adeola odeku street victoria island lagos", "address[2,9] "},
        {"we rented at house number three hundred and six gulli number two shastri nagar meerut near the market", "address[3,14] "},
        // a town and its state of two words after the street, at the words' end or before a clause
        {"they live at house number six gali number two model town sialkot west punjab", "address[3,13] "},
        {"we stay at house number four patel nagar meerut uttar pradesh with family", "address[3,10] "},
        // a street's type right before its number after the unit, when more of the address follows
        {"My address is house six, lane four, sector eleven, Rawalpindi, near the market.", "address[3,9] "},
        {"my address is house six lane four sector eleven rawalpindi near the market", "address[3,9] "},
        {"I was in room four, lane two was closed that day.", ""},
        // a flat's code and its building without a unit word; a wing and a building after a unit
        {"The flat is C-one oh two, Lotus Apartments, Sector nine, Pune.", "address[3,10] "},
        {"the flat is c-one oh two lotus apartments sector nine pune", "address[3,10] "},
        // a flat's number without a unit's word, its building, then the street
        {"They rent at three oh two, Sai Residency, Link Road, Thane.", "address[3,10] "},
        {"they rent at three oh two sai residency link road thane", "address[3,10] "},
        {"We live at B-two oh four, Sector twenty-one, Noida.", "address[3,8] "},
        {"Address is A-fourteen, Green Park, New Delhi.", "address[2,6] "},
        {"My PAN is B four four one two, Delhi office has it.", "idNumber[3,7] "},
        {"We live in flat three oh two, A wing, Green Valley Apartments, Kothrud, Pune since last year.", "address[3,13] "},
        {"we live in flat three oh two a wing green valley apartments kothrud pune since twenty nineteen", "address[3,13] "},
        {"We sold the flat, B slash fourteen, Lake Gardens, Kolkata, to him.", "address[4,9] "},
        {"we sold the flat b slash fourteen lake gardens kolkata seven double oh oh four five to him", "address[4,15] "},
        // a street alone after "on" without capitals, when its name is no word of the language
        {"we shop on tarrant street most days", "address[3,4] "},
        {"we sat on the main street all day", ""},
        {"our village is near tirunelveli very small place", ""},
        // the words back to a preposition before a written postcode
        {"our first place was in rusholme m14 5rt a tiny terrace", "address[5,7] "},
        // localities after the street: a part or region, an unknown name ending the words, a
        // place's first word, a street it leads off
        {"the clinic is at plot nine akin adesola street ikeja phase two", "address[4,11] "},
        {"we stayed at number seven wetheral road owerri imo state", "address[3,9] "},
        // a region's word that begins a clause, a role before a verb of talk, is past the address
        {"she lives at fourteen gorran lane kelvale state nurse said she was fine", "address[3,6] "},
        {"she lives at fourteen gorran lane kelvale dunmere state and said she was fine", "address[3,8] "},
        {"he put my address as six banksia close mullum mullum", "address[5,9] "},
        {"we lived at six banksia close mullum mullum then moved", "address[3,5] "},
        {"they gave us a room at plot five trans-amadi layout port harcourt for two months", "address[6,11] "},
        {"We were at number twelve, Ojo Street, off Allen Avenue, Ikeja, Lagos, before.", "address[3,11] "},
        {"we were at number twelve ojo street off allen avenue ikeja lagos before", "address[3,11] "},
        // a named landmark it lies off, when places follow it
        {"She lives at number four, Kofo Road, off Ojota Junction, Ketu, Lagos, now.", "address[3,11] "},
        {"she lives at number four kofo road off ojota junction ketu lagos now", "address[3,11] "},
        {"We met at number four, Kofo Road, off Ojota Junction, then drove on.", "address[3,6] "},
        {"we got off at the junction near the market and walked", ""},
        {"He lives at number two, Oshodi Road, by Ilupeju bus stop, Mushin, Lagos, the blue house.", "address[3,12] "},
        {"they live at house number nine ashok nagar near durga mandir bareilly", "address[3,11] "},
        {"They live at number six, Aroloya Street, off Mile Twelve Market, Ketu, Lagos, now.", "address[3,12] "},
        {"they live at number six aroloya street off ikosi police station ketu lagos now", "address[3,12] "},
        {"they live at number two argwings road off valley junction lavington nairobi now", "address[3,11] "},
        {"they live at number two argwings road off valley junction now", "address[3,6] "},
        {"we live at house number g four one two dansoman near sakaman junction accra", "address[3,13] "},
        {"They live at house number six, Juja Road, off Mathare Stage, Nairobi, now.", "address[3,11] "},
        {"they live at number six okigwe road off amakohia garage owerri imo state now", "address[3,12] "},
        // without punctuation: a second street said straight after the first, a locality before
        // "now"; not a common word before a type
        {"we lived at nine copperfield drive ashgrove lane bramwell before the divorce", "address[3,8] "},
        {"my flat is at three hundred and six bellamy road tollcross now", "address[4,10] "},
        {"i live at twelve beech road big road with my mum", "address[3,5] "},
        // a house number with a letter or "and a half", and a street without a type that a unit closes
        {"We're at twenty-three B, Albert Terrace, Leith, Edinburgh.", "address[2,7] "},
        {"We lived at four eighteen and a half Linden Avenue, apartment two B, Paterson.", "address[3,13] "},
        {"it's twenty-two oh five West Grand, unit fourteen, Chicago, six oh six one two, yeah.", "address[1,13] "},
        {"its twenty-two oh five west grand unit fourteen chicago six oh six one two yeah", "address[1,13] "},
        {"we had twelve people room two was for the kids", ""},
        {"We lived at nine ninety-one Harbor Boulevard, space forty, Santa Ana.", "address[3,10] "},
        // a street named by its side of town and a name, when places follow it
        {"The address is eighteen oh two South Halsted, Chicago, Illinois.", "address[3,9] "},
        {"the address is eighteen oh two south halsted chicago illinois", "address[3,9] "},
        {"We met at nine West, then went home.", ""},
        // a postcode read in hundreds, and no amount
        {"She's at unit nine, fourteen Bent Street, Wollongong, two five hundred.", "address[2,10] "},
        {"I paid two five hundred for it.", ""},
        // a block and a street numbered within its town, a unit read with "hash", a postcode after the town
        {"We moved to Block four five six, Ang Mo Kio Avenue three, hash one two dash three four, Singapore five six oh four five six.",
         "address[3,24] "},
        {"we moved to block four five six ang mo kio avenue three hash one two dash three four singapore five six oh four five six",
         "address[3,24] "},
        {"I had hash browns, two of them.", ""},
        // a lot's letters before the house number; a trace as a street's type
        {"Our place is LP nine, Mohammed Trace, Chaguanas.", "address[3,7] "},
        {"There was no trace, nine of them left.", ""},
        // the road a unit lies off, and the locality said before the unit
        {"They rented at Kibera Olympic, house number C four, off Ngong Road.", "address[3,11] "},
        {"they rented at kawangware house number c four off ngong road", "address[3,10] "},
        // a sector by its letter and number, a subsector after "slash" or "stroke"; not a postcode's
        // outward half
        {"She lives at house number nine, street twelve, F seven slash three, Islamabad.", "address[3,12] "},
        {"she lives at house number nine street twelve f seven slash three islamabad", "address[3,12] "},
        {"We are at house two, street four, I-eight slash one, Islamabad.", "address[3,10] "},
        {"Send it to nine Kirkdale Street, Bootle, L twenty, four Q E, please.", "address[3,11] "},
        {"He stays at house number nine, street twelve, F seven stroke three, Pellam.", "address[3,12] "},
        {"he stays at house number nine street twelve f seven stroke three pellam", "address[3,12] "},
        // a numbered part of a locality, "part two" as "sector two"
        {"address uh b-14 tarwal nagar part two pellam four four one zero nine six second floor", "address[2,13] "},
        {"we watched part two of the film at home", ""},
        // without punctuation: a suburb, then a town whose first word is a word of the language
        {"we put nine rimu street taita lower hutt on the form", "address[2,7] "},
        // without punctuation: the places back to a house number after the preposition, before a postcode
        {"we rented at nine cnoc na gaoithe tralee county kerry v nine two k x two eight then left", "address[3,16] "},
        // a block's short word; a neighbourhood's unit before a barangay; a shop in a market
        {"i rent at blk four one two tampines street eleven hash oh two dash one one singapore five two oh four one two",
         "address[3,22] "},
        {"We live at Purok two, Barangay Lahug, Cebu City.", "address[3,8] "},
        {"My stall is at shop number nine, Kariakoo Market, Dodoma.", "address[4,9] "},
        // a postcode said as thousands before the town, which only the town tells from a sum
        {"Write to fourteen Jalan Telawi, fifty-nine thousand Kuala Lumpur.", "address[2,8] "},
        {"We live at nine Jalan Telawi, fifty thousand people around us.", "address[3,5] "},
        // a flat's number read out before the house number
        {"Send it to three oh five, one twenty King Street West, Toronto.", "address[3,11] "},
        {"send it to three oh five one twenty king street west toronto", "address[3,11] "},
        {"At nine thirty, twelve people came.", ""},
        // a building named without its head, a locality's part by its ordinal, a particle in a
        // street whose type comes first
        {"Post it to flat two, the Old Mill, Church Street, Kells.", "address[3,10] "},
        {"It's door number nine, third cross, Koramangala fifth block, Bengaluru.", "address[1,9] "},
        {"She lives at Calle Benito de Alba number nine, Centro, Puebla.", "address[3,10] "},
        // localities, then the home's unit that closes the clause
        {"We were in Mukuru, Kwa Njenga, plot number nine, before the fire.", "address[3,8] "},
        {"we were in mukuru kwa njenga plot number nine before the fire", "address[3,8] "},
        {"We were in Lagos, plot number twenty was sold.", ""},
        // a town with its head after the locality; a city's district before a phrase goes on; a
        // sector's subsector after "slash"
        {"we are at twenty-three rizal street san roque marikina city near the church", "address[3,9] "},
        {"mi live at seven hope road kingston six a long time", "address[3,7] "},
        {"mi did live at lot nine tamarind crescent greater portmore st andrew before di storm", "address[4,11] "},
        {"I live at house number nine, street eleven, sector I-ten slash four, Islamabad, sir.", "address[3,12] "},
        // a post office's code after the box, a flat's number after the street, a stand's number
        {"Send it to P O Box four five six, dash, zero zero one zero zero, Nairobi, that's the office.", "address[3,15] "},
        {"send it to p o box four five six dash zero zero one zero zero nairobi", "address[3,15] "},
        {"She's at forty-four Elm Street, number six, Worcester, with her cousin.", "address[2,7] "},
        {"She lives at stand number four five six, Extension two, Tembisa, with her gogo.", "address[3,10] "},
        {"I can't stand two of them, Lagos was worse.", ""},
        // without punctuation a locality the lists do not know before "on" or "for"; "oh" after a
        // city is a filler, not its district
        {"we were at unit two oh four cityland tower buendia avenue makati on the second floor", "address[3,11] "},
        {"we stayed at nine kauri road mount eden auckland oh for months", "address[3,8] "},
        // a time or a distance after a number names no street
        {"the case was at nine o'clock court room number two", ""},
        {"the clinic is like ten minutes' drive from us", ""},
        // a preposition or a short word of grammar after it is no street's name
        {"di bus reach at seven off di highway", ""},
        {"i live at house number c nine githurai kimbo off thika road with my brothers", "address[3,11] "},
        // a dotted box, a rural route spelled out, "off the" road, "past" a landmark
        {"Our postal address is P.O. Box forty-four twelve, dash, zero zero one hundred, Nairobi, that's it.", "address[4,13] "},
        {"She's out at Rural Route two, Box one eighteen, Harlan, Kentucky four oh eight three one, so mail her.", "address[3,15] "},
        {"She living by LP forty-two, Ramdial Trace, off the Siparia Road, Penal, right by the mosque.", "address[3,11] "},
        {"It's Lot twelve, Wattle Grove Road, past the Mobil servo, Kununurra, no number.", "address[1,10] "},
        // a house number corrected, with the unit before the first try
        {"He came round to twenty-six, no sorry, twenty-eight Koala Crescent, Logan Central and left.", "address[4,11] "},
        {"he came round to twenty-six no sorry twenty-eight koala crescent logan central and left", "address[4,11] "},
        {"The tenancy was flat two, forty-six, sorry, forty-eight Mountjoy Square, Dublin one, and so on.", "address[3,11] "},
        {"There were twenty-six, no sorry, twenty-eight people at the hall.", ""},
        // units said straight after each other, a filler in a unit's number, a block's letter and "dash"
        {"My address is Blk four Lot nineteen, Phase three, Kalayaan Homes, Barangay Santa Rosa, Imus, Cavite, ma'am.",
         "address[3,15] "},
        {"Blk 44, Lorong 4 Toa Payoh, hash oh two dash, uh, one one eight, that was where I stay.", "address[0,13] "},
        {"We lived at forty Elm Street, apartment, um, three C, Newark, for years.", "address[3,10] "},
        {"She's at unit, uh, five, 230 Great South Road, Manurewa, now.", "address[2,9] "},
        {"she's at unit uh five 230 great south road manurewa now", "address[2,9] "},
        {"It was the unit, uh, we liked.", ""},
        {"Her house is B dash fourteen, Block C, Gulshan-e-Iqbal, Karachi, and the tenant left.", "address[3,9] "},
        // a home's unit and a numbered part of the place, a locality the lists do not know after it
        {"I'm staying at stand forty-four twelve, Zone six, Soshanguve.", "address[3,8] "},
        {"The clinic card says house fourteen, Section C, Ntuzuma, but she moved.", "address[4,8] "},
        {"Read section C, then zone six of the form.", ""},
        // a landmark closing an address of a lot or a purok, not of a house on its street
        {"We're at Purok three, Barangay Lumbia, Cagayan de Oro, near the chapel, far from the highway.", "address[2,11] "},
        {"We live at House number forty-five, Street twelve, Sector G nine slash two, Islamabad, near the Sunday bazaar.",
         "address[3,13] "},
        // the town and postcode given as a second go
        {"We rented at three forty-one Southwest Eighth Street, unit B, and that's, uh, Miami, three three one three five, until May.",
         "address[3,9] address[13,18] "},
        {"We moved to 12 Main Street, and that's Boston, 2019 was the year.", "address[3,5] "},
        {"We rented at three forty-one Southwest Eighth Street, unit B, and that's, uh, Miami, a nice city.", "address[3,9] "},
        // a street's type of another tongue written small, and its flat's word
        {"I live at forty-five rue Saint-Hubert, appartement trois, Montréal, and I like it.", "address[3,8] "},
        // localities without a number where someone lives, told by a region, a landmark, a lane or a postcode
        {"She's living at Gortnagoyne, Dunmore, County Galway, H fifty-four herself.", "address[3,8] "},
        {"He was living at the cottage, Ballinacurra, Kilmallock, County Limerick, no number.", "address[4,9] "},
        {"She stays at Aboabo, behind the Zongo mosque, Kumasi.", "address[3,8] "},
        {"We stay near Hanuman mandir, gali number four, Shastri Nagar, Ghaziabad, ma'am.", "address[2,10] "},
        {"He was living at home, Dublin, with his mum.", ""},
        {"She's living at Dublin, Cork and Galway, for work.", ""},
        {"I live at Kilkenny, near the castle, with my parents.", ""},
        {"He was living at the moment, Dublin, County Dublin, with friends.", ""},
        // a route's box said straight after it, a sector and its subsector written as one word, a
        // postcode's first half written as one word
        {"Send it to RR 2 Box 155, Wheeling, West Virginia 26003, thanks.", "address[3,10] "},
        {"My address is House 7, Street 3, G-9/2, Islamabad, sir.", "address[3,8] "},
        {"my address is house 7 street 3 g-9/2 islamabad sir", "address[3,8] "},
        {"She's living at Cloonfad, Ballyhaunis, County Mayo, F35 now.", "address[3,7] "},
        {"she's living at cloonfad ballyhaunis county mayo f35 now", "address[3,7] "},
        {"She lives at nine Station Road, Kilcock, County Kildare, W twenty-three now.", "address[3,10] "},
        {"she lives at nine station road kilcock county kildare w twenty-three now", "address[3,10] "},
        // after "in" only a unit's number tells it, and a landmark after the number is past it
        {"I stay in Kayole, Soweto estate, block C, house number forty-one, near the chief's camp.", "address[3,10] "},
        {"I stay in Kayole, Nairobi, near the chief's camp.", ""},
        {"We were living at Kahawa West, house number B twelve, off Kamiti Road, and the landlord left.", "address[4,12] "},
        // a street without its number between the locality and the home's unit; a town the lists
        // know after the unit closes it without a pause
        {"They stay at Ruaka, Second Avenue, house number nine, Kiambu, with the kids.", "address[3,9] "},
        {"They stay at Ruaka, Second Avenue, house number nine, Nairobi for a year.", "address[3,9] "},
        {"They stayed at Mikocheni, Old Bagamoyo Road, house number nine, Dar es Salaam for a year.", "address[3,12] "},
        {"The address was Ruaka, Second Avenue, house number nine, Kiambu, with the kids.", "address[3,9] "},
        {"It's Ruaka, Second Avenue, house number nine, Kiambu, the one with the gate.", "address[1,7] "},
        {"it's ruaka second avenue house number nine kiambu the one with the gate", "address[1,7] "},
        {"My name is John, house number nine.", ""},
        {"i'm renting at githurai fifth street door number two nairobi with a friend", "address[3,9] "},
        {"We live at plot six, off Toyin Roundabout, Ikeja, Lagos, the green gate.", "address[3,9] "},
        {"they stay at ruaka second avenue house number nine kiambu with the kids", "address[3,9] "},
        {"they stay at ruaka second avenue house number nine nairobi me and the kids", "address[3,9] "},
        // a numbered part of the locality; a known town after the unit that closes the localities; the
        // home's unit right after a landmark
        {"She stays at Gbagada Phase Two, Deji Street, plot number four, Lagos, with her son.", "address[3,11] "},
        {"We were staying at Kariobangi Two, Juja Road, house number six, Nairobi, near the church.", "address[4,11] "},
        {"I live in Dublin Eight, near the canal.", ""},
        // the locality before an estate's numbered street where the home's unit follows; not a name
        // before a street alone
        {"we were staying at kariobangi two juja road house number six nairobi near the church", "address[4,11] "},
        {"I work at Tesco, twelve Main Street, Leeds.", "address[4,7] "},
        {"Their house was at Westlands, Rhapta Road, house number ten, Nairobi, the green gate.", "address[4,10] "},
        {"They were at Westlands, Rhapta Road, house number ten, Monday to Friday.", "address[3,8] "},
        {"we live in sabon gari behind the old market house number six kano", "address[3,12] "},
        // the localities after "to"; without commas the street between them and the unit
        {"They drove us to Ruiru, Kamakis Road, house number four, Nairobi at dawn.", "address[4,10] "},
        {"she rents a room at ruiru kamakis road house number four nairobi with friends", "address[5,11] "},
        {"he was sent to court house number two in the morning", ""},
        // a court of an estate by its number, three localities before the street, a word of the
        // language after the unit's town
        {"We stay at Buruburu, Mumias Estate, Court Three, house number eight, Nairobi.", "address[3,11] "},
        {"It was at Lapaz, Abeka Town, Winneba Road, house number five, Accra that they came.", "address[3,11] "},
        {"i was living at tema community five oak street house number two tema alone", "address[4,12] "},
        {"We met at the Hilton, Room Four, Court Three, before lunch.", ""},
        // localities with no word of residence before them, told by a street and a landmark
        {"Her stall was at Kaneshie, Winneba Road, opposite Kaneshie Market, Accra.", "address[4,10] "},
        {"We met at Kaneshie, Winneba Road, and then Accra.", ""},
        {"They moved us to Olodi, Apapa Road, off Mile Two Market, Lagos.", "address[4,11] "},
        {"her stall was at kaneshie winneba road opposite kaneshie market accra", "address[4,10] "},
        {"they moved us to olodi apapa road off alaba market lagos", "address[4,10] "},
        {"we met at kaneshie winneba road and then accra", ""},
        // a ward by its number opening the localities; "care of" after the address; a city and its
        // state after the street
        {"He lives in ward number three, Baneshwor, Kathmandu with his wife.", "address[3,7] "},
        {"send it to number six zaria road kano kano state care of my uncle", "address[3,9] "},
        {"We live at number ten, Ogui Road, Enugu, Enugu State.", "address[3,9] "},
        // three places between pauses after the home's number, none of them known to the lists
        {"They stay at house number four, Cantonment Lines, Bareilly, Uttar Pradesh.", "address[3,10] "},
        {"I worked at plot nine, Monday, Tuesday, Wednesday, then stopped.", ""},
        // a landmark opening localities where someone lives
        {"We stay opposite Kaneshie police station, Winneba Road, Accra, the blue house.", "address[2,8] "},
        // without punctuation: a place's first word and a region after the unit
        {"we live in rumuokoro ikwerre road house number eight port harcourt rivers state", "address[3,12] "},
        // the same without punctuation
        {"but she's living at gortnagoyne dunmore county galway h fifty-four herself", "address[4,9] "},
        {"he was living at the cottage ballinacurra kilmallock county limerick no number", "address[4,9] "},
        {"she stays at aboabo behind the zongo mosque kumasi", "address[3,8] "},
        {"we stay near hanuman mandir gali number four shastri nagar ghaziabad ma'am", "address[2,10] "},
        {"she's living at kilkenny with her mum", ""},
        {"we did live mocho district clarendon no number", "address[3,5] "},
        {"we did live mocho district clarendon up by the church of god no number just ask", "address[3,11] "},
        {"we did live mocho district up by the church of god no number just ask", ""},
        {"we did live mocho district for years", ""},
        {"they stay at kibera hostel room four now", ""},
        {"we were living at kahawa west house number b twelve off kamiti road and the landlord left", "address[4,12] "},
        {"they were living at kibera off and on for years", ""},
        {"i stay in kayole soweto estate block c house number forty-one near the chief's camp", "address[3,10] "},
        {"i stay in kayole near the chief's camp", ""},
        {"They live in Section C, house 14, Ntuzuma, with family.", "address[3,7] "},
        {"they live in section c house 14 ntuzuma with family", "address[3,7] "},
        {"we stay at zone 4 ashaiman near the lorry station tema sir", "address[3,10] "},
        // a private bag and its code; a box before the rural route it is on
        {"Our box is Private Bag X12, Mthatha, for the clinic.", "address[3,6] "},
        {"The address is Box 118, Rural Route 2, Harlan, and she's there.", "address[3,8] "},
        {"I put it in box 12 on the shelf.", ""},
        // without punctuation: a locality before the unit in it, a place's name after its particle,
        // a landmark closing a plot's address before the clause goes on
        {"we were at blk 44 lorong 4 toa payoh hash oh two dash uh one one eight that was where i stay", "address[3,16] "},
        {"we're at purok three barangay lumbia cagayan de oro near the chapel it's kind of far", "address[2,11] "},
        {"the plot is plot number two two one block nine kitengela near the shell petrol station and the title is mine",
         "address[3,15] "},
        {"we waited near the shell petrol station and left", ""},
        // before a creole's pronoun, or a preposition sharpened, as the next clause opens
        {"she live at lot forty-five cedar grove portmore near di texaco yuh cyaan miss it", "address[3,10] "},
        {"she living by lp forty-two ramdial trace penal right by the mosque you know", "address[3,7] "},
        {"the house was rdp house three three eight seven extension nine diepsloot and the landlord left", "address[3,11] "},
        {"the house was a house nine of them", ""},
        {"i live at house number fourteen sakaman road dansoman g a one eight four seven seven two one",
         "address[3,8] idNumber[9,17] "},
        // a rural route and its box are units; a unit's number corrected; a landmark after a lane's
        // number when more of the address follows
        {"She lives on Rural Route 3, Box 41, Smithville, Ontario, near her son.", "address[3,9] "},
        {"she lives on rural route 3 box 41 smithville ontario near her son", "address[3,9] "},
        {"He lived at house number twelve, no wait, fourteen, Gulberg three, Lahore, back then.", "address[3,11] "},
        {"We live in Gali number 5, near the water tank, Rajiv Nagar, Delhi, sir.", "address[3,12] "},
        // without punctuation: a highway by its number, a region's word before its name, the town
        // before a pronoun or a preposition that goes on; no state's letters in a word of grammar,
        // no unit in a unit's word alone
        {"the farm's at 1184 state highway two r d three whakatane past the packhouse", "address[3,10] "},
        {"the cops came to unit five 230 great south road manurewa around two in the morning", "address[4,10] "},
        {"we're at fourteen ardmore park ballincollig county cork and the eircode is p thirty-one x four f eight",
         "address[2,7] address[12,17] "},
        {"she is at fourteen sampaguita street barangay bagong silang caloocan you can send them there", "address[3,9] "},
        {"his office is at twelve oxford street osu accra upstairs", "address[4,8] "},
        {"i filed the i-765 back in 2021 and waited", ""},
        {"there's no proper street number out there", ""},
        {"i living at lp forty-two ramlal trace penal that's where the police come", "address[3,7] "},
        {"my address is fourteen mango rose avenue curepe by the big mango tree", "address[3,7] "},
        // a delivery round in capitals before the house; what the home lies off named alone, then places
        {"We farm at RD four, two one seven Matarua Valley Road, Kerrin Flat, it's a long way out.", "address[3,12] "},
        {"We were living at number nine, Tessa Okorin Lane, off Tolani Adeyemo, Mokola, Ibadan, behind the bakery.", "address[4,13] "},
        {"We were living at number nine, Tessa Okorin Lane, off Tolani Adeyemo, then we moved.", "address[4,8] "},
        {"we were living at number nine tessa okorin lane off tolani adeyemo mokola ibadan behind the bakery", "address[4,13] "},
        // the street at a corner with a numbered one, or the one another leads off, before an address
        {"They rented a place on Darrow Street and Ninth, apartment two, Pell Gardens.", "address[5,12] "},
        {"they rented a place on darrow street and ninth apartment two pell gardens", "address[5,12] "},
        {"We met on the corner, up Venner Road, off Tessel Street, number four, Pell Harbour.", "address[6,14] "},
        {"we met on the corner up venner road off tessel street number four", "address[6,10] "},
        // a house number said in two pairs and written as one word
        {"Send the forms to sixteen-eleven Darrow Avenue, apartment two, Pell Harbour.", "address[4,10] "},
        {"We left Pell Harbour in nineteen-eighty, after the floods.", ""},
        // a landmark said last is an aside on how to find the home; one the sentence goes on after is the address's
        {"We stay at stand nine one two, Zone four, Pellam, near the red kiosk.", "address[3,9] "},
        {"We stay at stand nine one two, Zone four, Pellam, near the red kiosk, and it is far.", "address[3,13] "},
        // a city's postal district before the list of who lived there
        {"we used to live at forty tessel crescent pell heights dublin seven me and my sister", "address[5,11] "},
        // after a word of residence, a home's unit and the place it is in, between pauses
        {"We lived at plot nine, Tessmoor, then moved.", "address[3,5] "},
        {"We parked at plot nine, Tessmoor, then walked.", ""},
        // a unit within a unit written alike, in small letters in a text with capitals
        {"My aunt lives at blk four lot nine, Tessel Street, Pell Gardens, with us.", "address[4,11] "},
        // "a" for "at" before a lot and its number
        {"Mi did live a lot twelve, Cedar Avenue, Portmore Pines, Saint Catherine before di landlord lock we out.",
         "address[4,11] "},
        {"We sold a lot twelve years ago.", ""},
        // organisations named by what they are
        {"She trained at Saint Brigid's, then at Kettering General Hospital.", "organization[3,4] organization[7,9] "},
        // names joined by "and" or "of" before the head
        {"We hired Mensah and Boateng Solicitors for it.", "organization[2,5] "},
        {"He works at Kofi Asante and Associates now.", "organization[3,6] "},
        {"They sent me to the Tarrawong Tenant Defence Project for help.", "organization[5,8] "},
        {"my school project was late and the group project too", ""},
        {"She was born at Our Lady of Lourdes Hospital.", "organization[4,8] "},
        {"Ama and Kojo came later.", ""},
        // a head only after its word, and a head before the name
        {"She had it done at Ganesh Nursing Home last year.", "organization[5,7] "},
        {"We went to Iglesia Pentecostal Maranatha on Sundays.", "organization[3,5] "},
        {"They took her home on Sunday.", ""},
        // without capitals: back from the head to a preposition or determiner, with a name in it
        {"she works at tamaki valley medical centre now", "organization[3,6] "},
        {"i studied at wairoa institute of technology", "organization[3,6] "},
        {"we went to the medical centre and a community health clinic", ""},
        {"he sat by the old hospital", ""},
        {"i waited at dr mensah's clinic", ""},
        {"she works at mensah and boateng solicitors now", "organization[3,6] "},
        {"the case is in tema district court now", "organization[4,6] "},
        {"i had my baby at saint vincent's", "organization[5,6] "},
        // a saint's day is a feast, but a centre named after it is not
        {"We marched on St Columba's Day, then Saint Ita's Eve.", ""},
        {"we marched on saint columba's day then went home", ""},
        {"She goes to St Ita's Day Centre on Fridays.", "organization[3,6] "},
        {"we went to the family court and then to mental health", ""},
        {"i took the bus down to the county court and waited", ""},
        {"we sold bread and butter company shares", ""},
        // a preposition of more than place stops the name; a people's or a faith's word only says the kind
        {"i got a nurse through brellin family health", "organization[5,7] "},
        {"we met at the lusanian church and the ferrist temple", ""},
        {"we met at the corvell methodist church", "organization[4,6] "},
        // a person by a title is of the organisation named after "of"
        {"Lawyer Tembeka of Holloway Voss Chambers rang back.", "organization[3,5] "},
    };
    for (const auto& c : cases) EXPECT_EQ(found(c.text), c.expected) << c.text;
}

TEST(SpokenIdentifierTest, CorrectionsAndToldLettersStayInsideWhatTheyBelongTo) {
    struct Case {
        const char* text;
        const char* expected;
    };
    const std::vector<Case> cases = {
        // letters said with how they are written or told by their word open the code
        {"My permit is capital Q, V for Victor, three three, two eight oh, I think.", "idNumber[3,12] "},
        {"my permit is capital q v for victor three three two eight oh i think", "idNumber[3,12] "},
        {"She moved to the capital, nine hundred people came.", ""},
        // the pronoun before a verb is no told letter
        {"I like Wenna, wenna dot tarrow at quillmail dot com is hers.", "email[3,9] "},
        // the version of the card a licence's number is on
        {"Driver licence is T V six two eight three five, version three one two.", "idNumber[3,13] "},
        {"The app runs version three one two now.", ""},
        {"My code is K L four four one, version two, Mira said.", "idNumber[3,7] "},
        // a last part taken back and said again is one code with its correction
        {"The permit is four one seven, dash, three six, dash, eight nine one three, no, eight nine three one.",
         "idNumber[3,18] "},
        {"the permit is four one seven dash three six dash eight nine one three no eight nine three one",
         "idNumber[3,18] "},
        // an address's name part said in more than one go, spelled, told or corrected
        {"Mail me at dora dot venn, V-E-N-N, fifty at quillmail dot com, thanks.", "email[3,11] "},
        {"It's R as in Robin, tabbit forty at quillmail dot com.", "email[1,10] "},
        {"Send it to lio dot marr at gmail, no, at marr legal dot co dot nz, it is checked daily.", "email[3,15] "},
        {"Mine is kel underscore farr twelve, nah, thirteen, at quillmail dot com.", "email[2,11] "},
        {"I told Bron, no, pela dot kai at quillmail dot com is the one.", "email[4,10] "},
        {"the email is t as in tui tana forty at quillmail dot com", "email[3,12] "},
        // a domain's name of several words after a word of mail and a name part
        {"Lodge it or email help at kiwi home trust dot org dot nz, either one.", "email[4,12] "},
        {"We met the crew at kiwi home trust dot org dot nz, either one.", "link[5,11] "},
        // a link shortener's ending
        {"My cousin texted me, bit dot ly slash tessaforms, to upload it.", "link[4,8] "},
        // names on sites said after "at"
        {"His handle is at zed underscore nine x, he posts daily.", "link[3,7] "},
        {"Her insta is at tolla dot brandz, with a z.", "link[3,6] "},
        {"He was at pella dot tarn and left.", ""},
        {"On TikTok I am at la pelusa underscore de monterra, and I post there.", "link[4,9] "},
        {"on tiktok i am at la pelusa underscore de monterra and i post there", "link[4,9] "},
        {"He posts from at kofi underscore mensah underscore official on Insta.", "link[3,8] "},
        {"He posts from at kofi underscore mensah on Insta.", ""},
        // a last piece that opens a noun phrase goes on with the sentence
        {"Put it down, at least underscore that it was mine.", ""},
        {"put it down at tomsk underscore that it was mine", ""},
        {"He posts from at least underscore once on Insta.", "link[3,6] "},
        {"His handle is at amara underscore osei underscore esq, and so on.", "link[3,8] "},
        // an address's name part said over a correction, from its initial
        {"Mine is lorna underscore pike underscore seventy-six, no, hang on, sixty-seven, at quillmail dot com, for it.",
         "email[2,14] "},
        {"It's kemi underscore ade, uh, hyphen, no, underscore, four five at quillmail dot com, I mix it up.",
         "email[1,13] "},
        {"My email, it's t vandor underscore eighteen, sorry, eighty-one, at quillmail dot com, from school.",
         "email[3,12] "},
        {"It's J, tovi underscore ray at quillmail dot com.", "email[2,8] "},
        // an address's name part said in pieces before the last ones read: letters spelled on, a
        // word after a joiner, a number said as an amount, a letter told between pauses, a first go
        // taken back and said again from the same start
        {"Uh, t a l i k o hyphen v at quillmail dot com, she works there.", "email[1,12] "},
        {"His email a k dot varn at quillmail dot com, he said.", "email[3,9] "},
        {"It's, um, tarrow dash ven dash an two thousand four at quillmail dot com, all small.", "email[2,13] "},
        {"My email, it's kel dot varn two thousand and six at quillmail dot com, thanks.", "email[3,13] "},
        {"We paid two thousand and six at quillmail dot com for it.", "email[5,9] "},
        {"Uh, it's m o r r a d, double r, dot venn at quillmail dot com, yes.", "email[2,15] "},
        {"uh it's m o r r a d double r dot venn at quillmail dot com yes", "email[2,15] "},
        {"uh it's m o r a d double r dot venn at quillmail dot com yes", "email[8,14] "},
        {"Um, t a l i dot k, no, hyphen, t a l i hyphen k at quillmail dot com, sorry.", "email[1,18] "},
        {"Um, t a l i dot k, no, hyphen, mira hyphen k at quillmail dot com, sorry.", "email[9,15] "},
        // the sign said again after a filler
        {"For the forms it's tovarn at, uh, at pellam health dot org, thanks.", "email[4,11] "},
        {"He was at, uh, at home all day.", ""},
        // a country's ending before a pronoun with its verb joined, not before an article
        {"the clerk's email is office dot tarwal at tessachambers dot in they'll write from there", "email[4,10] "},
        {"the clerk's email is office dot tarwal at tessachambers dot in the morning", ""},
        // a filler between the house number and its street
        {"Post it to forty-one twenty, uh, Larkin Avenue, Pellam, five five eight one two, thanks.", "address[3,13] "},
        {"It's at eleven, ehn, thirteen, Adewale Close, Pellam, the house with the gate.", "address[2,7] "},
        {"We paid forty, uh, Mira said it was fine.", ""},
        {"I was eighteen, uh, Tamsin Lane was my friend then.", ""},
        {"There were twenty, um, Jorin Drive took them home.", ""},
        // a rural address given by the kinds of its parts, the state and the postal code after them
        {"Write down ward number seven, village Tessa, post office Marul, district Pellam, Bihar eight four one two "
         "three one, you can check.",
         "address[2,18] "},
        {"write down ward number seven village tessa post office marul district pellam bihar eight four one two three "
         "one you can check",
         "address[2,18] "},
        {"He went to the village Tessa, for the wedding.", ""},
        {"The district office was shut, post office too.", ""},
        {"He is from district Varnel, village Osku, a poor family.", ""},
        {"my aunt lives in village orrin post office tavel she farms", ""},
        {"Send it to village Orrin, post office Tavel, district Varnel, please.", "address[3,9] "},
        // a private mail bag by its words; a county's road by its number
        {"Send it to Private Mail Bag 4102, Pellam, Tessa State, that's the bag.", "address[3,9] "},
        {"The private mail was late.", ""},
        {"send it to private mail bag 4102 pellam tessa state that's the bag", "address[3,9] "},
        {"we stay at forty elm street now the state pays", "address[3,5] "},
        // the kind of home the number is of, before "number"
        {"we stayed in quarter number sixteen block c nagpur for two years", "address[3,8] "},
        {"He lives in the ward, number nine, Pellam Colony, Tessgarh, for now.", "address[5,9] "},
        {"She was at lot 9, Marrow Creek Estates, off County Road 212, Pellam, Texas, in the trailer.",
         "address[3,13] "},
        {"We drove the county road for an hour.", ""},
        // the day of the week right before a date of birth
        {"She was born Wednesday the ninth of June, nineteen eighty.", "dateOfBirth[3,9] "},
        {"She was born on Sunday, the ninth of June, nineteen eighty.", "dateOfBirth[4,10] "},
        {"Kel was born on a Tuesday the fifth of May nineteen eighty.", "dateOfBirth[6,11] "},
        {"i was born on a wednesday the ninth of june nineteen ninety", "dateOfBirth[6,11] "},
        // another person's date of birth said after one, year first or as three numbers
        {"My son was born March third, oh five, and my girl Tavi, two thousand eight, June ninth, on the form.",
         "dateOfBirth[4,7] dateOfBirth[12,16] "},
        {"my son was born march third oh five and my girl mira two thousand eight june ninth on the form",
         "dateOfBirth[4,7] dateOfBirth[12,16] "},
        {"my son was born march third oh five and my girl went two thousand eight june ninth", "dateOfBirth[4,7] "},
        {"I'm the sixth of July, eighty, like everyone, and me husband's twelve, four, seventy-nine, true.",
         "dateOfBirth[1,5] dateOfBirth[11,13] "},
        {"I'm the sixth of July, eighty, like everyone, and me husband's twelve, nine kids later.", "dateOfBirth[1,5] "},
        // the year of a date of birth said again in full right after it
        {"DOB's the tenth of the tenth, oh three, so two thousand and three, we moved later.",
         "dateOfBirth[1,7] dateOfBirth[9,12] "},
        {"DOB's the tenth of the tenth, oh three, so two thousand people came.", "dateOfBirth[1,7] "},
        // a spoken scheme before a site's name of several words
        {"Booking: h t t p, pick a slot dot co dot nz, they said.", "link[1,11] "},
        {"booking h t t p pick a slot dot co dot nz they said", "link[1,11] "},
        {"just https mira told me dunmore trust dot org", "link[5,8] "},
        // a number or unit taken back before the address said again
        {"It was at flat three, um, no, flat seven, forty-one Kowhai Street, Taupo, three three three oh, outside.",
         "address[3,16] "},
        {"I waited an hour, no, two, at forty-one Kowhai Street, Taupo.", "address[7,10] "},
        {"It was at six, no, sixty Tarrow Lane, Pellam, back then.", "address[3,8] "},
        {"There were six, no, sixty Tarrow kids, back then.", ""},
        // a landmark the sentence goes on after, led by "close to"
        {"We stay at stand nine one two, Zone four, Pellam, close to the red kiosk, and it is far.",
         "address[3,14] "},
        // the house's number said alone after "at", before the locality that opens the address; one
        // number alone there is a time
        {"He stays at nine twelve, Ward number four, Pellam Colony, Tessgarh, Bihar, with his uncle.",
         "address[3,11] "},
        {"We met at nine, Ward number four, Pellam Colony, Tessgarh, Bihar, with his uncle.", "address[4,10] "},
        // a street taken back and said again between parts of one address
        {"She lives at twelve Dunmore Road, no, Pellam Lane, apartment four, Tessgarh, Ohio, four four one oh two.",
         "address[3,17] "},
        {"She lived at twelve Dunmore Road, no, sorry, she works there, apartment four is hers.", "address[3,5] "},
        {"She lives at nine Dunmore Road, no, Dunmore Close, sorry, Pellam, Tessgarh.", "address[3,11] "},
        {"She lives at nine Dunmore Road, no, the one by the shops.", "address[3,5] "},
        {"She lives at nine Dunmore Road, no, Dunmore Close, sorry, Pellam is the town.", "address[3,8] "},
        {"She lives at nine Dunmore Road, no, Dunmore Close, sorry, Mira moved there.", "address[3,8] "},
        // what the home lies off, named alone after the street before a clause of its own
        {"We stayed at nine Tarrow Street, off Bren Kalu, when Mira was small.", "address[3,8] "},
        {"We stayed at nine Tarrow Street, off Bren Kalu, Pellam Marsh and the rest.", "address[3,5] "},
        {"We stayed at nine Tarrow Street, off and on, when Mira was small.", "address[3,5] "},
        {"I bought the van at nine Tarrow Street, off Bren Kalu, and he gave me the papers.", "address[5,7] "},
        {"We lived at nine Tarrow Street, off Chief Kalu, but he sold it.", "address[3,5] "},
        {"she lives at nine dunmore road no dunmore close", "address[3,8] "},
        {"she lives at nine dunmore road no she moved", "address[3,5] "},
        // a part of the town with its article among the places
        {"We stayed at forty Elm Street, the Hollows, Pellam, for a year.", "address[3,8] "},
        {"We stayed at forty Elm Street, the Hollows, for a year.", "address[3,5] "},
        {"We stayed at forty Elm Street, Pellam, the Dorrins, Mira and John, lived next door.", "address[3,6] "},
        {"We stay at block D, flat nine, Pellam Estate, Tessgarh, close to the red kiosk, and it is far.",
         "address[3,14] "},
        {"We stay at block D, flat nine, Pellam Estate, Tessgarh, close to the red kiosk.", "address[3,9] "},
        {"We live at Block F, Dunmore Estate, close to Mira, John and the kids.", "address[3,6] "},
        // a person after "care of" and a title stays out of the address
        {"Letters go care of Aunty Mele, P O Box seven three one, Hawera, four six one oh, thanks.", "address[6,16] "},
        // letters before "number" and a number said as an amount, with the year it was filed
        {"The case is O P number four hundred and nine of twenty eighteen, pending.", "idNumber[3,12] "},
    };
    for (const auto& c : cases) EXPECT_EQ(found(c.text), c.expected) << c.text;
}

TEST(SpokenIdentifierTest, NotesJoinersAndWordsSaidInsideLinksAndCodesStayInThem) {
    struct Case {
        const char* text;
        const char* expected;
    };
    const std::vector<Case> cases = {
        // a note of how a name is written said inside it, before its next "dot" or "underscore"
        {"Apply on tessa grant, all one word, dot io slash kelp, today.", "link[2,10] "},
        {"apply on tessa grant all one word dot io slash kelp today", "link[2,10] "},
        {"Her page is at pellam rua, all one word, underscore kiri, on Insta.", "link[3,10] "},
        {"Write it all one word, then dot the i.", ""},
        // the hyphen said as "with a hyphen" between two words of a domain's name
        {"File it on renters voice, with a hyphen, pellam dot org, before Friday.", "link[3,10] "},
        {"file it on renters voice with a hyphen pellam dot org before friday", "link[3,10] "},
        {"Her name is Kel, with a hyphen, Marrow, like her mum.", ""},
        // an underscore said between pauses
        {"His page is at rua kiri, underscore, ninety, on Insta.", "link[3,7] "},
        // a handle said in words alone after a site's name: three or four words, a name among
        // ordinary ones, in small letters where capitals are written
        {"Her YouTube channel, at chef rua cooks, has the recipes.", "link[3,6] "},
        {"her youtube channel at chef rua cooks she has the recipes", "link[3,6] "},
        {"On Facebook, at Pellam Park, we met.", ""},
        {"On Facebook, at least Mira says, it is fine.", ""},
        {"Her channel, at mira dalton, is new.", ""},
        {"my page at pellam rua marae was different", ""},
        {"her account at tessgarh kiri library got locked", ""},
        // a code's groups joined by "colon" after an ID's cue, or by "forward slash"
        {"The docket reads three colon one six, dash, m j, dash, five five eight two.", "idNumber[3,14] "},
        {"Read chapter three colon sixteen tonight.", ""},
        {"Her file reference is seven eight one nine, forward slash, three three two six five, at the registry.", "idNumber[4,14] "},
        {"her file reference is seven eight one nine forward slash three three two six five at the registry", "idNumber[4,14] "},
        // a code's last letter told by a word with a hyphen
        {"The code is six eight, seven seven, X for x-ray, thanks.", "idNumber[3,9] "},
        // without pauses: a page named in plain words up to a word that joins the sentence on, one
        // word alone or a verb's past last is the sentence's
        {"the page is kelpnet dot io slash rua kitchen tessgarh and they post there", "link[3,9] "},
        {"you can book on myclinic dot com slash book eh or ring them", "link[4,8] "},
        {"the page is kelpnet dot io slash rua posted it and they post there", "link[3,7] "},
        {"go to kelpnet dot io slash forms ask tobin for the code", "link[2,6] "},
        {"see kelpnet dot io slash status enter member code and it shows", "link[1,5] "},
        {"see kelpnet dot io slash events last year we went with tobin", "link[1,5] "},
        {"it's kelpnet dot io slash apply every week and they check it", "link[1,5] "},
        // a "dot" after a link's slash goes on with its path
        {"his page was kelpnet dot io slash kemi dot real estate dot pellam that's the one", "link[3,12] "},
        {"His page was kelpnet dot io slash kemi dot real estate dot pellam, that's the one.", "link[3,12] "},
        // after the web's letters and a filler, a name of several words up to a country's ending
        {"er the page reads w w w dot erm tessa kelp pellam dot in tessa kelp all together", "link[4,13] "},
        {"the kelp dot in the morning was cold", ""},
        // an address's domain corrected by saying it again from the provider's name
        {"My email is rua underscore kelp at kelpmail dot net dot in, no, no, kelpmail dot in only, sorry.", "email[3,17] "},
        {"my email is rua underscore kelp at kelpmail dot net dot in no no kelpmail dot in only thanks", "email[3,17] "},
        {"My email is rua underscore kelp at kelpmail dot net dot in, no, tessnet dot com is the old one.", "email[3,11] link[13,15] "},
        // a meeting's number after a link's slash, read out in groups between pauses
        {"She sent the meeting, kelpmeet dot io slash j slash eight one six, double four two, five oh seven.",
         "link[4,18] "},
        {"We used kelpmeet dot io slash two, and then three more.", "link[2,6] "},
        // a link's last word spelled out after it, and more of its path after the letters
        {"She sent the short one, kelp dot io forward slash grant, uh, g r a n t, six one six, to apply.",
         "link[5,19] "},
        {"she sent the short one kelp dot io forward slash grant uh g r a n t six one six to apply", "link[5,19] "},
        {"She sent kelp dot io slash grant, uh, g r n t, six one six, to apply.", "link[2,6] idNumber[8,14] "},
        // "online" opening a site's name right after the preposition that leads to it
        {"They told me to sign up on online kelp desk dot gov dot ph, then wait.", "link[7,13] "},
        {"sign up on online kelp desk dot gov dot ph then wait", "link[3,9] "},
        {"I was online, kelp desk dot gov dot ph, then wait.", "link[3,8] "},
        // the scheme's letters said without pauses before the name
        {"go via h t t p pellam aid dot io slash help then fill it", "link[2,11] "},
    };
    for (const auto& c : cases) EXPECT_EQ(found(c.text), c.expected) << c.text;
}

TEST(SpokenIdentifierTest, BirthDatesToldAsQuotesAndCountsAfterCodesKeepTheirBounds) {
    struct Case {
        const char* text;
        const char* expected;
    };
    const std::vector<Case> cases = {
        // the speaker's answer to the birth quoted by "I'm like" or "I was like", after a question too
        {"The teller kept asking my birthdate, and I'm like, nine, fourteen, eighty-eight, twice over.", "dateOfBirth[9,11] "},
        {"the teller kept asking my birthdate and i'm like nine fourteen eighty-eight twice over", "dateOfBirth[9,11] "},
        {"Your birthdate? And I'm like, the sixth of the ninth, seventy-nine, and Mr Dovel typed it.", "dateOfBirth[5,10] "},
        {"your birthdate and i was like the sixth of the ninth seventy-nine and mr dovel typed it", "dateOfBirth[6,11] "},
        {"Your birthdate? And I'm like, nine, maybe ten folk were there.", ""},
        {"My birthday party, and I'm like, the fourth of May was the wedding.", ""},
        // the birth asked for in a sentence of its own, the whole date after the dash that follows
        {"Say your birth date to them. \xE2\x80\x94 March, uh, March the ninth, nineteen seventy-two.",
         "dateOfBirth[7,13] "},
        {"Say your birth date to them. \xE2\x80\x94 March was when the panel sat.", ""},
        {"Say your birth date to them. \xE2\x80\x94 March the ninth, nineteen seventy-two, the office opens at ten.", ""},
        {"He asked about my birth for the story. \xE2\x80\x94 Ten, maybe twelve people came.", ""},
        // a count of the code's digits said right after it, with no pause between
        {"our locker code reads six six two one seven five three eight one nine digits she checked", "idNumber[4,12] "},
        {"the claim code reads three three one one two two five five four four six six twelve digits", "idNumber[4,15] "},
        {"our client ref was six three one eight uh sorry six three one eight eight two five nine eight digits",
         "idNumber[4,17] "},
        {"her pin was six six two nine digits in all", "idNumber[3,6] "},
        // "one" as the pronoun for the thing named, after a determiner and a word saying which; after
        // "the" only with a pause after it, as "the clinic one …" names where the number rings
        {"The permit number, well, it's a long one, three seven two, nine four one, eight eight six, slow.",
         "idNumber[8,16] "},
        {"the permit number well it's a long one three seven two nine four one eight eight six slow", "idNumber[8,16] "},
        {"Her licence is a new one, K, sorry, K L five five two oh one nine, it expires.", "idNumber[6,15] "},
        {"the ticket one two three four was the last", "idNumber[2,5] "},
        {"My Kelvar card is the new one, six six three four, nine one oh seven, two eight five three.",
         "idNumber[7,18] "},
        {"Ring the clinic one three hundred, seven two six, four eight nine, after ten.", "phone[3,11] "},
        {"ring the clinic one three hundred seven two six four eight nine after ten", "phone[3,11] "},
        // a whole date given as the birth date of the one named after a correction, or as what a
        // card records, once the birth is spoken of; a card's date of a recent year is its end
        {"My birthdate is the third of May sixty-eight, no, sorry, it's my brother's, mine is nineteenth May seventy-one, I mix them.",
         "dateOfBirth[3,7] dateOfBirth[15,17] "},
        {"my birthdate is the third of may sixty-eight no sorry it's my brother's mine is nineteenth may seventy-one i mix them",
         "dateOfBirth[3,7] dateOfBirth[15,17] "},
        {"The party is the third of May, mine is the ninth of June nineteen ninety.", ""},
        {"My birthday party was big, and hers was the third of June twenty twenty, at the hall.", ""},
        {"My uncle never knew his birth date, but his permit says the second of March nineteen fifty, like all.",
         "dateOfBirth[11,16] "},
        {"My uncle never knew his birth date, but his permit says March, I think.", ""},
        {"My uncle never knew his birth date, but his permit says the second of March twenty twenty-nine, when it ends.",
         ""},
        // a date written with slashes as what the speaker's paper records, unless of a recent year
        {"On the form my aunt wrote 21/06/1983, but the clerk sent it back.", "dateOfBirth[6,6] "},
        {"on the form my aunt wrote 21/06/1983 but the clerk sent it back", "dateOfBirth[6,6] "},
        {"On the way I wrote 21/06/1983 on the box.", ""},
        {"The hearing on the form is 21/06/2024, at ten.", ""},
        {"On the form my aunt wrote 04/11/2022 as the day she moved to Tarrow.", ""},
        // digits written in groups joined by hyphens after the name of a number or an ID's cue
        {"My Kelvar number is 37-5510-2284-9061, the card is lost.", "idNumber[4,4] "},
        {"my kelvar number is 37-5510-2284-9061 the card is lost", "idNumber[4,4] "},
        {"Ring the phone on 0412-555-0187 after six.", ""},
        {"My Kelvar number is 1-2-3, the rest I forget.", ""},
        // a code's letters, a pause word and its digits written as one word, once "number" names it;
        // an ID's cue alone may name a paper whose cost is said in a currency's letters
        {"The permit number is, hold on, KRV, uh, 0871234455, the letters first.", "idNumber[6,8] "},
        {"the permit number is hold on krv uh 0871234455 the letters first", "idNumber[6,8] "},
        {"the permit number is hold on krv 0871234455 the letters first", ""},
        {"Ring the phone, hold on, KRV, uh, 0871234455, after six.", ""},
        {"The visa fee was NGN 250000, paid at the embassy in Ostrel.", ""},
        {"my passport cost me ngn uh 350000 in the end too much", ""},
        // a small "a" before six digits or more said one by one opens the code, the cue before an aside
        {"the kelvar card number hang on it's here a double three nine two six five four it starts so",
         "idNumber[8,15] "},
        {"the kelvar card number hang on it's here a double room for two", ""},
        {"the kelvar card number hang on it's here a one two", ""},
        // the number said by "I said" in answer to the question that named it
        {"The man at the desk goes, your member number? And I said four four two nine one one, and he typed it.",
         "idNumber[12,17] "},
        {"The man at the desk goes, your member number? And then four four two nine came in.", ""},
        // an amount in hundreds with a letter and no ID's cue names a route or a model
        {"We took tram number six hundred J to the depot, and waited.", ""},
        {"we took tram number six hundred j to the depot and waited", ""},
        {"My permit number is five hundred K, and it is new.", "idNumber[4,6] "},
    };
    for (const auto& c : cases) EXPECT_EQ(found(c.text), c.expected) << c.text;
    // A date written with hyphens after an ID's cue is no ID number.
    for (const char* text : {"The permit expires 2027-04-12, so ring early.", "my licence was issued 15-03-2019 at the hall"})
        EXPECT_EQ(found(text).find("idNumber"), std::string::npos) << text;
}

TEST(SpokenIdentifierTest, AddressesHandlesAndLinksSaidInTwoGoesKeepBothGoes) {
    struct Case {
        const char* text;
        const char* expected;
    };
    const std::vector<Case> cases = {
        // a word of an address's name part, then its letters spelled, then the rest of it
        {"My address is, um, kelo, k e l o, dot marrin at tessmail dot com.", "email[4,14] "},
        {"my address is um kelo k e l o dot marrin at tessmail dot com", "email[4,14] "},
        {"My address is, um, kelo, k a l o, dot marrin at tessmail dot com.", "email[5,14] "},
        // the name part begun, taken back and said in full
        {"I said t, uh, no, tovin underscore pell at tessmail dot com, right.", "email[2,11] "},
        {"i said t uh no tovin underscore pell at tessmail dot com right", "email[2,11] "},
        {"I said r, uh, no, tovin underscore pell at tessmail dot com, right.", "email[5,11] "},
        {"it's brin cakes no brin dot cakes forty at tessmail dot com", "email[1,11] "},
        // a note of a name's letters between its pieces
        {"Write to j dot varrow, two r's, homes at tessmail dot com today.", "email[2,11] "},
        {"Write to j dot varrow, two days, homes at tessmail dot com today.", "email[7,11] "},
        {"write to j dot varrow two r's homes at tessmail dot com today", "email[2,11] "},
        // the domain's ending taken back and said again
        {"Send it to kiri underscore pell at tessmail dot net, sorry, dot co dot za, today.", "email[3,14] "},
        {"Send it to kiri underscore pell at tessmail dot com, sorry, I forgot.", "email[3,9] "},
        // the domain taken back and said again after "at"
        {"Orders are hi at the pellow, no, at pellow cakes dot co dot uk, thanks.", "email[2,13] "},
        {"orders are hi at the pellow no at pellow cakes dot co dot uk thanks", "email[2,13] "},
        {"Orders are hi at the market, no, at pellow cakes dot co dot uk, thanks.", "link[8,13] "},
        // a handle of names with the site it is on named after it
        {"We post at kiri underscore tessgarh on Instagram, mostly.", "link[2,5] "},
        {"We post at kiri underscore tessgarh, mostly.", ""},
        {"We post at kiri underscore t on Instagram, mostly.", ""},
        // a site's own name is a link's whole host name
        {"see her channel tiktok dot com slash rua dot pell but it's gone", "link[3,9] "},
        {"her page youtube dot co dot za slash at rua kitchen", "link[2,10] "},
        {"check his pellam kitchen dot com slash menu", "link[2,7] "},
        // a part of an address taken back, or broken off, and said again
        {"We were at 12 Kell Court, lot four, no wait, lot six, Dunmore, Texas, then left.", "address[3,13] "},
        {"we were at 12 kell court lot four no wait lot six dunmore texas then left", "address[3,13] "},
        {"It went to 9 Kell Terrace, Pellam, KL4, er, KL4 9TX, I think.", "address[3,10] "},
        {"it went to 9 kell terrace pellam kl4 er kl4 9tx i think", "address[3,10] "},
        // a place named by two words joined by "and" inside an address
        {"Please put my address as 14 Kell Close, Pellam Bay, Tor and Wyle, KL26 3PX, thanks.", "address[5,14] "},
        {"I lived at 14 Kell Close and 12 Pell Road, NE26 3PX, back then.", "address[3,5] address[7,11] "},
        // without pauses: an address ends before a clause of why, and takes in a town and a
        // postcode's district said after it
        {"mail goes to p o box nine one two pellam kelo state because the road floods", "address[3,11] "},
        {"it was at 27 kell avenue pellam kl15 the day of the storm", "address[3,7] "},
        {"so it's flat nine kelo house pell road pellam n7 the buzzer's broken", "address[2,9] "},
        {"it was at 27 kell avenue pellam then we left", "address[3,5] "},
        {"they stay at no 8 kelo pell road pellam ehn close to the station", "address[3,8] "},
        {"they stay at no 8 kelo pell road pellam ehn kelo close by the station", "address[3,11] "},
        // a landmark broken off after its article
        {"She lives at plot 9, Kelo Crescent, Pellam, near the, um, that tall tank, ask anyone.", "address[3,7] "},
        {"She lives at plot 9, Kelo Crescent, Pellam, near the Kelo Mall, ask anyone.", "address[3,11] "},
        // a site's name said, then its domain
        {"we made a kelpgive kelpgive dot org dot ke forward slash appeal for the costs", "link[4,11] "},
        {"go to dub dub dub dot kelpgive dot net dot za and more", "link[2,10] "},
        // without pauses: a link's last page ends before a word that goes on with the sentence
        {"i saw it on kelpcare dot net dot za slash meets friday mornings at the hall", "link[4,10] "},
        {"watch it on kelptube dot com slash at rua kelo clinic the feeding one", "link[3,10] "},
        {"he made kelptube dot com slash at kelo pellam showing the tea making", "link[2,8] "},
        {"see kelpcourt dot net forward slash e lodging for the forms", "link[1,7] "},
        {"find her at facebook dot com slash dr tamsin manning now", "link[3,9] "},
        // repairs of numbers and talk joined by "and" that name no address
        {"the nurse moved us to bay twelve no wait bay fourteen upstairs", ""},
        {"we live at 4 velo street and my mum lives nearby", "address[3,5] "},
        {"We were at 12 Kell Court, lot four, um, 40 Pell Street was next door.", "address[3,7] address[9,11] "},
    };
    for (const auto& c : cases) EXPECT_EQ(found(c.text), c.expected) << c.text;
}

TEST(SpokenIdentifierTest, CodeLettersBeforeDigitsAndCodesPutRightAfterADash) {
    struct Case {
        const char* text;
        const char* expected;
    };
    const std::vector<Case> cases = {
        // a code's letters before its digits, after an ID's cue or "number"
        {"They gave ticket number DWLP 2023 48811, for the bike.", "idNumber[4,6] "},
        {"My card number is, um, TWV 5528, I think.", "idNumber[5,6] "},
        {"My card number is, um, TWV 2019, I think.", ""},
        {"We met the TWV 5528 crew later.", ""},
        // the number of a room or a trip names nobody
        {"my flight number NZ 4412 was late", ""},
        {"her room number KL 4412 was small", ""},
        {"call TWV on 021 448 5521 after six.", "phone[3,5] "},
        {"my number MTN 0803 123 4567 for Chidi", "phone[3,5] "},
        {"contact number GTB 0803 123 4567", "phone[3,5] "},
        {"my account number is GTB 0123 4567 ok", "idNumber[4,6] "},
        {"The file number MT 24/55120 is on the letter.", "idNumber[3,4] "},
        {"Her case number was K.T. No. 5173 of 2019 at the land court.", "idNumber[4,8] "},
        {"her case number was k.t no 5173 of 2019 at the land court", "idNumber[4,8] "},
        {"The suit number na PLT slash K slash MD slash eight four six slash one nine nine eight.", "idNumber[4,17] "},
        {"the suit number na plt slash k slash md slash eight four six slash one nine nine eight", "idNumber[4,17] "},
        // letters after a determiner name the number
        {"you enter the knr t r v m oh two double six one four", "idNumber[4,13] "},
        // a code broken off by a dash and put right
        {"it is D five-two-nine, eight-eight-one, four-oh-seven — no wait, four-oh-three, and", "idNumber[2,9] "},
        {"it is d five-two-nine eight-eight-one four-oh-seven — no wait four-oh-three and", "idNumber[2,9] "},
        {"The permit number, it is R 5 2 8 1 9 3 6 — wait, no, R 5 2 8 1 9 3 7, sorry.", "idNumber[5,23] "},
        {"it is d five-two-nine eight-eight-one four-oh-seven — no wait six people came", "idNumber[2,5] "},
        // a phone number said again after "no"; a code said so is two
        {"Phone the ward on oh nine, three three eight, seven seven, no, oh nine, three three eight, seven four.", "phone[4,18] "},
        {"phone the ward on oh nine three three eight seven seven no oh nine three three eight seven four", "phone[4,18] "},
        {"My permit number is four, double seven, three one, two, no, four, double seven, three one, nine.", "idNumber[4,9] idNumber[11,16] "},
    };
    for (const auto& c : cases) EXPECT_EQ(found(c.text), c.expected) << c.text;
}

TEST(SpokenIdentifierTest, WrittenPagesAfterAtAndSumsBeforeCourtAreNoMailOrStreet) {
    struct Case {
        const char* text;
        const char* expected;
    };
    const std::vector<Case> cases = {
        // a page written whole after "at" is a link; the word before "at" stays out
        {"You can read it at www.kelpvora.org.nz/visitor-pass, uh, the first page.", "link[5,5] "},
        {"you can read the menu at pellamkitchen.org/low-salt my nurse said", "link[6,6] "},
        {"write to me at tessmail.com today", ""},
        // a sum of money before "court" is no house number
        {"the charge came to six hundred and twelve rand plus court fees", ""},
        {"they billed me four hundred bucks plus court fees", ""},
        {"we live at six hundred and twelve kelo court now", "address[3,8] "},
    };
    for (const auto& c : cases) EXPECT_EQ(found(c.text), c.expected) << c.text;
}

TEST(SpokenIdentifierTest, ToldSpellingsInMailAndToldUnitLettersInAddressesStayInside) {
    struct Case {
        const char* text;
        const char* expected;
    };
    const std::vector<Case> cases = {
        // a piece of the name part spelled after "that's", then the rest of the address
        {"Mail me at kiri dot pellow, that's K I R I, at tessmail dot com, thanks.", "email[3,14] "},
        {"mail me at kiri dot pellow that's p e l l o w at tessmail dot com thanks", "email[3,16] "},
        {"mail me at kiri dot pellow that's p e l l at tessmail dot com thanks", "email[7,14] "},
        // a unit's letter told by a word, then the town and the postcode
        {"The twins lodged at six oh eight South Kell, unit D as in dog, Pellam, eight four six one five, and then",
         "address[4,19] "},
        {"the twins lodged at six oh eight south kell unit d as in dog pellam eight four six one five and then",
         "address[4,19] "},
        {"The twins lodged at six oh eight South Kell, unit D, and the dog came too.", "address[4,10] "},
    };
    for (const auto& c : cases) EXPECT_EQ(found(c.text), c.expected) << c.text;
}

TEST(SpokenIdentifierTest, LinksAddressesAndSiteGroupsEndBeforeWordsOfTheSentence) {
    struct Case {
        const char* text;
        const char* expected;
    };
    const std::vector<Case> cases = {
        // a verb of telling after a page goes on with the sentence; one right after the slash is the page
        {"she sent me kelva desk dot com slash forms said i should book", "link[3,8] "},
        {"she runs kelva desk dot com slash say hello for new folk", "link[2,7] "},
        // a clause of time after an address said without pauses
        {"they moved to 41 pellam street apartment 2c when the lease ran out", "address[3,7] "},
        {"they moved to 41 pellam street apartment 2c kelomere", "address[3,8] "},
        // a site's name before a body's head names the kind of page
        {"we joined a facebook group for nurses", ""},
        {"we joined the kelo nurses group for nurses", "organization[3,5] "},
    };
    for (const auto& c : cases) EXPECT_EQ(found(c.text), c.expected) << c.text;
}

TEST(SpokenIdentifierTest, HouseNumbersNamedByTheirShortFormOpenTheAddress) {
    struct Case {
        const char* text;
        const char* expected;
    };
    const std::vector<Case> cases = {
        {"Their flat was H.No. 6-2-417, Kelopet, Pellam 500321, and the other", "address[3,7] "},
        {"their flat was h.no 6-2-417 kelopet pellam 500321 and the other", "address[3,7] "},
        // the number put right after a pause
        {"Her old place was H No 5-4-212, um, sorry, 5-4-221, Kelopet, Pellam, it is written", "address[4,11] "},
        {"her old place was h no 5-4-212 um sorry 5-4-221 kelopet pune it is written", "address[4,11] "},
        // no places after the number
        {"the h no 5-4-212 was sold", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(found(c.text), c.expected) << c.text;
}

TEST(SpokenIdentifierTest, AnIdCueReadInsideAnAddressSplitsTheCodeOff) {
    struct Case {
        const char* text;
        const char* expected;
    };
    const std::vector<Case> cases = {
        {"the hearing's at kelmore local court file number one nine two two stroke four four six one",
         "idNumber[8,16] "},
        {"we live at 12 kelmore road case number four four one two", "address[3,5] idNumber[8,11] "},
        // a unit's number stays the address's
        {"we live at 12 kelmore road flat number four", "address[3,8] "},
    };
    for (const auto& c : cases) EXPECT_EQ(found(c.text), c.expected) << c.text;
}

TEST(SpokenIdentifierTest, WithoutCapitalsTheTownAfterAStreetEndsTheAddress) {
    struct Case {
        const char* text;
        const char* expected;
    };
    const std::vector<Case> cases = {
        {"our old address was 7 kelo place pellmere 'cause the court wants", "address[4,7] "},
        {"my cousin stays at fourteen kelo close pellmere", "address[4,7] "},
        // words of the dictionary after the street are the sentence's
        {"we go to the shop on 9 kelo street most fridays", "address[6,8] "},
        {"we live at 7 kelo place now", "address[3,5] "},
        // a person's name or a deed after the street is the sentence's
        {"we were at four pellam street chinedu because", "address[3,5] "},
        {"we stayed at nine tui street aroha cooked", "address[3,5] "},
        {"we lived on tui street with aroha", "address[3,4] "},
        // a town spelled with marks, then the next remark
        {"we rented at six morvale road kōtara eh it was cold", "address[3,6] "},
        {"my nan was at two pellow street wharekino me and my cousins", "address[4,7] "},
        {"the flat at nine morvale road tahuna sorry i forget the rest", "address[3,6] "},
        // after a box's number, a delivery round or a numbered highway
        {"the parcel goes to po box 41 pellmere well that's the shop", "address[4,7] "},
        {"send it to nine kelo road rd 2 pellmere the gate is red", "address[3,8] "},
        {"he lived at six state highway four rd 1 pellmere that's the farm", "address[3,9] "},
        {"send it to nine kelo road rd 2 the gate is red", "address[3,5] "},
        // what the home lies off, named after "off"
        {"we were living at nine tarrow street off bren kalu when the rain came", "address[4,9] "},
        {"we were living at nine tarrow street off bren kalu", "address[4,9] "},
        {"we were living at nine tarrow street off work most days", "address[4,6] "},
        {"we bought it at nine tarrow street off bren kalu when the rain came", "address[4,6] "},
        // a marked name that goes on with a deed is the sentence's
        {"we rented at six morvale road kōtara pays the rent", "address[3,5] "},
        // a remark on him or her after a name is about a person
        {"we lived at nine morvale road tērino eh he was my uncle", "address[3,5] "},
        {"he lived at six state highway four rd 1 tavoha eh she had the farm", "address[3,6] "},
        {"the parcel goes to po box 41 kelbourne eh he is my brother", "address[4,6] "},
        // a person's two names, then who they are
        {"we were living at nine tarrow street off brody kelmarsh the landlord", "address[4,6] "},
    };
    for (const auto& c : cases) EXPECT_EQ(found(c.text), c.expected) << c.text;
}

TEST(SpokenIdentifierTest, WordsAroundTheHouseNumberBelongToTheAddress) {
    struct Case {
        const char* text;
        const char* expected;
    };
    const std::vector<Case> cases = {
        // a house number said, then the one it is not
        {"No, it's twelve, not twenty, Pellor Crescent, Kelby, they keep getting it wrong.", "address[2,7] "},
        {"no it's twelve not twenty pellor crescent kelby they keep getting it wrong", "address[2,7] "},
        {"We had twelve, not twenty, chairs at the Pellor Crescent hall.", ""},
        // a house's letter written small before the street's capitals
        {"The notice went to forty-one b Dranmoor Road, Kelby, last week.", "address[4,8] "},
        {"She paid forty-one a week at the shop.", ""},
        {"She paid forty a Dranmoor Street space every day.", ""},
        {"The notice went to thirty-one a Dranmoor Street, Kelby, last week.", "address[4,8] "},
        // a route's or a numbered lane's word before the number
        {"Post it to Rt 4 Box 212, Pellview, MO 65401, please.", "address[3,9] "},
        {"Send the van to Lane 6, Morvi Nagar, Kelpur 400112, please.", "address[4,9] "},
        {"The lane 6 houses down is flooded.", ""},
        {"we crossed the main road 12 kell road is right there", "address[5,7] "},
        // a shed or a stall as the unit
        {"Our workshop's at Shed 9, 14 Tarrow Drive, Kelby, out back.", "address[3,8] "},
        // a town taken back at the end and another said after it
        {"I wrote house six, Kell Road, Pellmore, um, sorry, Tarvin, Ostby, because I moved.", "address[2,10] "},
        {"i wrote house six kell road geelong um sorry ballarat because i moved", "address[2,9] "},
        {"I wrote house six, Kell Road, Pellmore, um, sorry, Tarvin told me.", "address[2,6] "},
        {"I wrote house six, Kell Road, Pellmore, um, sorry, Tarvo, what did you ask?", "address[2,6] "},
        // the lettered wing or block of the flat
        {"She is at D wing, flat two one four, Kelvani Towers, Morpur East, so call first.", "address[3,12] "},
        {"she is at d wing flat two one four kelvani towers morpur east so call first", "address[3,12] "},
        {"The D wing, flat two one four, Kelvani Towers, Morpur East, is shut.", "address[3,10] "},
        // a pause word, then one town the lists know as no person's
        {"We moved to six Pellor Road, um, Ballarat, last winter.", "address[3,7] "},
        {"we moved to six pellor road um ballarat real quick", "address[3,7] "},
        {"We moved to six Pellor Road, um, Hamilton, my cousin, came too.", "address[3,5] "},
        // a pause word, a flat, then the town
        {"The lease is at six Pellor Road, um, flat two, Kelbridge, and the bond too.", "address[4,10] "},
        {"the lease is at six pellor road um flat two kelbridge and the bond too", "address[4,10] "},
        {"The lease is at six Pellor Road, um, flat two, and the bond too.", "address[4,6] "},
        {"the lease is at six pellor road um flat two tarvo and me shared it", "address[4,6] "},
    };
    for (const auto& c : cases) EXPECT_EQ(found(c.text), c.expected) << c.text;
}

TEST(SpokenIdentifierTest, IdNumbersWrittenAfterTheirCueOrLetters) {
    struct Case {
        const char* text;
        const char* expected;
    };
    const std::vector<Case> cases = {
        // digits written as one word right after an ID's cue; a date written with hyphens is none
        {"My NIN is 73310485520, they said.", "idNumber[3,3] "},
        {"bank account 60211759930418 is frozen now", "idNumber[2,2] "},
        {"We counted 73310485520 beans, they said.", ""},
        {"The passport renewal 2019-03-15 came late.", ""},
        // letters and digits mixed in one long word after the cue
        {"Her visa ID was QKT7V2M9R, and she waited.", "idNumber[4,4] "},
        {"Her visa ID was a4b2, and she waited.", ""},
        // a long number after the name of a number in capitals, in the same clause
        {"The KVN on his blue letter is 4471-2290-3385-1126, the long one.", "idNumber[7,7] "},
        {"The KVN on his blue letter, it is 4471-2290-3385-1126, the long one.", ""},
        // letters before digits with a slash, or after "number" where no capitals are written
        {"The tribunal filing was TR 24/11093, they wrote.", "idNumber[4,5] "},
        {"claim number kc 6690/2021 under the act", "idNumber[2,3] "},
        {"the vendor number qt 5530816 is on the form", "idNumber[3,4] "},
        {"the vendor number ccv 5530816 is on the form", "idNumber[3,4] "},
        {"we paid pz 5530816 for the form", ""},
        {"the vendor number shh 5530816 is on the form", ""},
        // a sum after the cue, with its currency or rounded; a span of two years after letters
        {"My bank account had 64000000 naira in it, they said.", ""},
        {"The account balance was 31500000 when Kelda checked it.", ""},
        {"The KVN office paid 640000000000 naira to Marvo Holdings.", ""},
        {"In FY 2023/2024 the Kelvara Trust got less money.", "organization[4,5] "},
        {"The ATO 2022/2023 figures came late.", ""},
        {"The tribunal filing was TR 2023/2025, they wrote.", "idNumber[4,5] "},
    };
    for (const auto& c : cases) EXPECT_EQ(found(c.text), c.expected) << c.text;
}

TEST(SpokenIdentifierTest, CodeEndsPutRightAfterRemarkAndLettersSaidApart) {
    struct Case {
        const char* text;
        const char* expected;
    };
    const std::vector<Case> cases = {
        // a remark that pauses or takes back, then a few digits putting the code's end right
        {"My permit is six zero three, five five, nine nine two zero, hold up, nine nine zero two, sorry.",
         "idNumber[3,17] "},
        {"My permit is six zero three, five five, nine nine two zero, hold up, two more weeks.", "idNumber[3,11] "},
        {"The Kelvar ID is three six zero five, two two eight nine, one second, my glasses, right, zero six six, madam.",
         "idNumber[4,19] "},
        {"The Kelvar ID is three six zero five, two two eight nine, one second, I will check.", "idNumber[4,11] "},
        {"Her permit is five eight, zero three six, two two zero six, nine, oof, sorry, three, for work.",
         "idNumber[3,15] "},
        // after a determiner or an owner the number names a thing; a part said again between joiners
        {"My permit is three zero seven six, nine two five eight, and the, um, the one at the back is mine.",
         "idNumber[3,10] "},
        {"my permit is three zero seven six nine two five eight um sorry my sister's one", "idNumber[3,10] "},
        {"The permit was Q T, slash, six zero five five, sorry, six zero five three, the last bit.",
         "idNumber[3,9] idNumber[11,14] "},
        // where no pauses are written, only pause words and words taking back make the remark
        {"my permit is six zero three five five nine nine two zero no sorry nine nine zero two and that",
         "idNumber[3,17] "},
        {"my permit is six zero three five five nine nine two zero no the bus took two and that", "idNumber[3,11] "},
        // the code's letter said apart before a pause word, or "a" right after "is" and the cue
        {"The permit number on her notice is A, um, five zero nine, three three, six zero eight two, and so on.",
         "idNumber[7,17] "},
        {"My mobile is A, um, five zero nine, three three, six zero eight two, and so on.", "phone[5,13] "},
        {"my a-number wait up it's a six-two-nine three-three-five zero-eight-one and that", "idNumber[5,8] "},
        // a small "a" after a long code's digits, before a word taking back
        {"her kelvo id right it's um six zero two nine three three zero five a no let me look", "idNumber[6,14] "},
        {"her kelvo id right it's um six zero two nine three three zero five a week later", "idNumber[6,13] "},
    };
    for (const auto& c : cases) EXPECT_EQ(found(c.text), c.expected) << c.text;
}

TEST(SpokenIdentifierTest, CodesAroundLetterGroupAndSaidAgain) {
    struct Case {
        const char* text;
        const char* expected;
    };
    const std::vector<Case> cases = {
        {"The docket, she said it slowly, three fifty KT sixteen ten, and then three fifty KT sixteen ten, so I kept it.",
         "idNumber[6,10] idNumber[13,17] "},
        {"the docket she said it slowly three fifty kt sixteen ten and then three fifty kt sixteen ten so i kept it",
         "idNumber[6,10] idNumber[13,17] "},
        // said again only word for word
        {"The docket, she said it slowly, three fifty KT sixteen ten, and then three fifty KT sixteen nine, so I kept it.",
         "idNumber[6,10] "},
        // no cue: a time and letters
        {"The tram came at three fifty KT sixteen ten, then it left.", ""},
        // the letters after the hour of a time
        {"The docket was heard at three fifteen PM twelve days later.", ""},
        {"The docket, it came at nine forty a.m. sixteen weeks later.", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(found(c.text), c.expected) << c.text;
}

TEST(SpokenIdentifierTest, StreetBrokenOffAndPutRightKeepsTheWholeAddress) {
    struct Case {
        const char* text;
        const char* expected;
    };
    const std::vector<Case> cases = {
        {"We sold our flat at seventeen oh six Kelwood, uh, Kelwood Lane, Tarnby, last spring.", "address[5,12] "},
        {"I'm at number four, Tarra, no sorry, Tarran Street, Ostby now.", "address[2,9] "},
        {"he's at 318 kelwood uh kelhurst terrace and that's it", "address[2,6] "},
        {"He moved to 318 Kelwood... uh, Kelhurst Terrace, Tarnby, in May.", "address[3,8] "},
        // the street said again from other first letters is no name put right
        {"We sold our flat at seventeen oh six Kelwood, uh, Marvel Lane, last spring.", ""},
        // the number of a bus or a thing, not a house's
        {"I took bus number forty-two, Kells, sorry, Kellsford Road, to Tarnby.", ""},
        {"We took the number eleven, Marl, no, Marlow Road, every day.", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(found(c.text), c.expected) << c.text;
}

TEST(SpokenIdentifierTest, SmallLetterAtTheEdgeOfACodeInCapitalsIsTheSentences) {
    struct Case {
        const char* text;
        const char* expected;
    };
    const std::vector<Case> cases = {
        // a particle after a word taking back, a pronoun before a verb
        {"My kelvo card number, wait o, seven one F two, K four K nine, two six, I used it.", "idNumber[6,15] "},
        {"My kelvo card is B zero six six one two nine two five, wait o, let me check.", "idNumber[4,12] "},
        {"The kelvo number na K M P slash R T, five two two, oh seven three, e dey inside the drawer.",
         "idNumber[4,15] "},
        // a letter said by its name opens the code; one before a joining word ends it
        {"The permit number's zed, Q, six, zero, double-three, five, two, they said.", "idNumber[3,9] "},
        {"The kelvo number is K M P slash R T, five two two, oh seven three, k, and the rest.", "idNumber[4,16] "},
        // written digits alone end before a small letter said as a pronoun
        {"My kelvo card number is 4471 2290 3385, e dey for my bag.", "idNumber[5,7] "},
    };
    for (const auto& c : cases) EXPECT_EQ(found(c.text), c.expected) << c.text;
}

TEST(SpokenIdentifierTest, VillagesByTheirPostOfficeAndMailBagsOpenAddresses) {
    struct Case {
        const char* text;
        const char* expected;
    };
    const std::vector<Case> cases = {
        // "at post" names the village a post office serves, among the rural parts
        {"Send it to at post Kelgaon, taluka Marvi, district Tessur, please.", "address[3,9] "},
        {"send it to at post kelgaon taluka marvi district tessur please", "address[3,9] "},
        {"I left the parcel at post Kelgaon, then went home.", ""},
        // a private mail bag written with stops, and the places after it
        {"Our parcels come to P.M.B. 4471, Tarnby, Kelvo State, at the church.", "address[4,8] "},
        {"Our parcels come to P.M.B., then nowhere.", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(found(c.text), c.expected) << c.text;
}

TEST(SpokenIdentifierTest, HouseNumberedByBlockAndLotTakesBothNumbers) {
    struct Case {
        const char* text;
        const char* expected;
    };
    const std::vector<Case> cases = {
        {"I slept at, uh, one forty-two dash eleven Kelby Avenue, with four others.", "address[4,9] "},
        {"i slept at uh one forty-two dash eleven kelby avenue with four others", "address[4,9] "},
        // more than a block's three digits before the dash is no house's block
        {"I slept at, uh, thirty-one forty-two dash eleven Kelby Avenue, with four others.", "address[7,9] "},
        // a single digit before the dash is a score
        {"The score was three dash fourteen Kelby Avenue, and they won.", "address[5,7] "},
    };
    for (const auto& c : cases) EXPECT_EQ(found(c.text), c.expected) << c.text;
}

TEST(SpokenIdentifierTest, CodesToldAgainAndLettersAroundShortNumbers) {
    struct Case {
        const char* text;
        const char* expected;
    };
    const std::vector<Case> cases = {
        // a letter of a code written with its digits, told by its word right after the code
        {"My tenancy reference is QV7731904, Q for quebec, and nobody rang.", "idNumber[4,7] "},
        {"my tenancy reference is qv7731904 q for quebec and nobody rang", "idNumber[4,7] "},
        // a letter the code does not hold is told of something else
        {"My tenancy reference is QV7731904, X for the cross, and nobody rang.", "idNumber[4,4] "},
        // a code taken back and said again whole, in words of the same lengths
        {"Her file number is TRM8823, sorry, TRM8832, I swap them.", "idNumber[4,6] "},
        {"her file number is trm8823 sorry trm8832 i swap them", "idNumber[4,6] "},
        {"The claim number is 70-1192834-5, no, 70-1192843-5, I mixed it up.", "idNumber[4,6] "},
        // said again without taking anything back, they stay two
        {"Her file number is TRM8823, and his is TRM8832, I swap them.", "idNumber[4,4] idNumber[8,8] "},
        // two letters right after a long number in digits: the card's version
        {"His card number is 4410 992 385 PT, the PT is the version.", "idNumber[4,7] "},
        {"his card number is 4410 992 385 pt the pt is the version", "idNumber[4,7] "},
        {"His card number is 4410 992 385 PM, he said.", "idNumber[4,6] "},
        // a unit, a country or a word going on with the clause is no version
        {"His card number is 4410 992 385 KG, he said.", "idNumber[4,6] "},
        {"My account number is 40291133 US dollars only.", "idNumber[4,4] "},
        {"My account number is 40291133 UK side.", "idNumber[4,4] "},
        // letters in capitals, or without a vowel in small letters, before a short number after a cue
        {"They wrote the plate as KXV 3391, but my van is KXV 3319, so not mine.", "idNumber[5,6] idNumber[11,12] "},
        {"they wrote the plate as kxv 3391 but my van is kxv 3319 so not mine", "idNumber[5,6] idNumber[11,12] "},
        {"Our reference is HBQT 20931-19, I wrote it down.", "idNumber[3,4] "},
        {"my permit number is um qzv 0041873 from the border", "idNumber[5,6] "},
        // a sum in its currency's letters, a year after a name, a flight's number
        {"The permit cost USD 3400, paid in cash.", ""},
        {"The case was heard after the FIFA 2022 games.", ""},
        {"My ticket was for flight QZ 2491, going north.", ""},
        // a unit's or a time zone's letters, or an amount measured after the digits
        {"My hospital number was on the chart next to MST 200 mg twice daily.", ""},
        {"My booking reference was for the BST 1430 slot.", ""},
        {"His ID number is 88 and he weighed KG 120 that day.", ""},
        // the number an officer wears, after what it is written on
        {"The constable, Pellow, badge 5518, was kind enough.", "idNumber[4,4] "},
        {"the constable pellow badge number 5518 was kind enough", "idNumber[5,5] "},
        {"He kept that badge 12 years, and then he left.", ""},
        {"the sergeant gave his collar number 2290 and left", "idNumber[6,6] "},
        // a year, a count or a measure after the word; a collar or a shoulder without "number"
        {"She earned the silver badge 2021 and the gold one later.", ""},
        {"He pinned the badge 1000 times before it stuck.", ""},
        {"I hurt my shoulder 2000 miles from home.", ""},
        {"the collar 500 quid it cost", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(found(c.text), c.expected) << c.text;
}

TEST(SpokenIdentifierTest, CaselessAddressesEndBeforeWordsOfTheSentence) {
    struct Case {
        const char* text;
        const char* expected;
    };
    const std::vector<Case> cases = {
        // a verb of telling goes on with what was said after the place
        {"the letter came from unit 3 quaygate quay road talbury saying i owed rent", "address[4,9] "},
        {"the letter came from unit 3 quaygate quay road talbury and i owed rent", "address[4,9] "},
        // "dr" before a name after a clause's preposition is the doctor's title
        {"they sent me back like three times before dr pemberly saw me", ""},
        {"we moved to 14 kelby dr tarnow last spring", "address[3,6] "},
    };
    for (const auto& c : cases) EXPECT_EQ(found(c.text), c.expected) << c.text;
}

TEST(SpokenIdentifierTest, CaselessLettersBeforeFiledOrSlashedCodes) {
    struct Case {
        const char* text;
        const char* expected;
    };
    const std::vector<Case> cases = {
        // a short word of no language before digits with slashes, after an ID's cue
        {"the case number is kas 412/09/2023 from the station", "idNumber[4,5] "},
        // before a code filed by its year
        {"di case number a tav 02871 of 2017 and so", "idNumber[4,7] "},
        // digits in groups may follow any word; a date after a preposition is no code
        {"for the aadhaar i gave 4491 2207 8836 and still", "idNumber[5,7] "},
        {"the case was heard on 12/03/2022 at the court", ""},
        // a day, a month and a year after a short word, or a short word after a preposition
        {"the reference number was sent to vaddo 14/05/2023 by post", ""},
        {"the case number was signed ule 12/03/2022 on the form", ""},
        {"the case number was filed by bex 0421 of 2019 they said", "idNumber[7,9] "},
    };
    for (const auto& c : cases) EXPECT_EQ(found(c.text), c.expected) << c.text;
}

TEST(SpokenIdentifierTest, StreetsNamedBeforeTheirKindTakeNumberPostcodeAndTown) {
    struct Case {
        const char* text;
        const char* expected;
    };
    const std::vector<Case> cases = {
        {"My brother sent it from Kelbacher Strasse 14, 22305 Tarnau, but late.", "address[5,9] "},
        {"my brother sent it from kelbacher strasse 14 22305 tarnau but late", "address[5,9] "},
        {"We stayed at Molenstraat 9, 3011 Verbeek for a month.", "address[3,6] "},
        {"We stayed at Molenstraat 9 for a month.", "address[3,4] "},
        // a word of the language before the kind, or a word merely ending like one, is no street
        {"And then Strasse 14 was shut for the fair.", ""},
        {"The brigade 14 came in first.", ""},
        // a count after the number
        {"I saw Vessa Strasse 14 times last year.", ""},
        {"i saw vessa weg 14 times last year", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(found(c.text), c.expected) << c.text;
}


TEST(SpokenIdentifierTest, PostcodesSaidInPiecesCloseTheAddress) {
    struct Case {
        const char* text;
        const char* expected;
    };
    const std::vector<Case> cases = {
        // digits one by one with "double", over a pause or a filler, after the town
        {"We moved to fourteen Kelbo Road, Tarnevin, four double zero, zero six nine, last year.", "address[3,12] "},
        {"Write fourteen Kelbo Road, Tarnevin six zero zero, uh, zero four zero, that is all.", "address[1,11] "},
        // two pairs of two digits
        {"She's at nine Marrel Street, Pellavo, twenty one sixty-six, near the shops.", "address[2,8] "},
        // the last digits said after a pause where the address took the first ones
        {"Address is twelve Kelbo Road, Tarnevin, five six double zero, one one.", "address[2,11] "},
        // without capitals the town after the street's type, told by the postcode after it
        {"we live at nine marrel street vantorin twenty one forty-four and it is far", "address[3,9] "},
        // a count after the town, or more digits than a postcode has, stay out
        {"We moved to fourteen Kelbo Road, Tarnevin, with three kids.", "address[3,6] "},
        // a year or a clock's time said after the town and a filler
        {"We moved to fourteen Kelbo Road, Tarnevin, uh, twenty twelve, and stayed.", "address[3,6] "},
        {"We moved to fourteen Kelbo Road, Tarnevin, um, eleven thirty, on a Monday.", "address[3,6] "},
        {"We moved to fourteen Kelbo Road, Tarnevin, uh, nineteen ninety-eight.", "address[3,6] "},
    };
    for (const auto& c : cases) EXPECT_EQ(found(c.text), c.expected) << c.text;
}

TEST(SpokenIdentifierTest, HouseNumberRangesAndFloorsOpenTheAddress) {
    struct Case {
        const char* text;
        const char* expected;
    };
    const std::vector<Case> cases = {
        // a range of house numbers, the floor and the unit before it
        {"She's at unit four, ground floor, eleven to fifteen Kelbo Highway, Tarnevin.", "address[2,11] "},
        {"She's at eleven to fifteen Kelbo Highway, Tarnevin.", "address[2,7] "},
        // a door's number over its house
        {"Write door number seven by twenty-three, Second Marrel Street, Tarnevin.", "address[1,9] "},
        // a time before the address is no house number
        {"We waited till ten, then twelve Kelbo Road, Tarnevin.", "address[5,8] "},
        // a count sent to the address, a range of times or amounts, a measure: no house numbers
        {"We sent five to twelve Kelbo Road, Tarnevin.", "address[4,7] "},
        {"It ran from eleven to fifteen Kelbo Road, Tarnevin.", "address[5,8] "},
        {"A crowd of eleven to fifteen Kelbo Road, Tarnevin.", "address[5,8] "},
        {"The shed is seven by twenty-three Kelbo Road, Tarnevin.", "address[5,8] "},
    };
    for (const auto& c : cases) EXPECT_EQ(found(c.text), c.expected) << c.text;
}


TEST(SpokenIdentifierTest, MailNamePartsOpenAtTheNameBeforeTheirNumber) {
    struct Case {
        const char* text;
        const char* expected;
    };
    const std::vector<Case> cases = {
        // a name, a word of the language and a number before "at", after a word that leads to them
        {"Serve it on kelvaro gardens twenty-one at gmail dot com, please.", "email[3,9] "},
        {"serve it on kelvaro gardens twenty-one at gmail dot com please", "email[3,9] "},
        {"It was tumbani rivers seventy at yahoo dot com, she said.", "email[2,8] "},
    };
    for (const auto& c : cases) EXPECT_EQ(found(c.text), c.expected) << c.text;
}

TEST(SpokenIdentifierTest, GoesBrokenOffAndPartsPutRightStayInOneIdentifier) {
    struct Case {
        const char* text;
        const char* expected;
    };
    const std::vector<Case> cases = {
        // a first go broken off by a dash or trailing off, and said again after the repair
        {"The number is M 6 2 5 8 3 1 4 — wait, no, M 6 2 5 8 3 1 9, for the visa.", "idNumber[3,21] "},
        {"It's kel dot moss at kelm… sorry, kel dot moss at kelmail dot com, thanks.", "email[1,13] "},
        // "not" and the part taken back, with a sound of another tongue before it
        {"Her card is five-five-two-one, six-six… ayyo, not six-six, six-two, nine-oh, for the clinic.",
         "idNumber[3,9] "},
        {"her card is five-five-two-one six-six ayyo not six-six six-two nine-oh for the clinic", "idNumber[3,9] "},
        {"her card is five-five-two-one six-six and not six-two nine-oh for the clinic", "idNumber[3,4] "},
        // goes said whole, each ended by a pause, or another's brought in by words of its own
        {"It's kel dot moss at kelmail dot com, no, sorry, kel dot moss two at kelmail dot com, thanks.",
         "email[1,7] email[10,17] "},
        {"its kel dot moss at kelmail dot com no sorry kel dot moss two at kelmail dot com thanks", "email[1,7] email[10,17] "},
        {"Her licence is K L four four one two nine, no, his is K L four four one three two.",
         "idNumber[3,9] idNumber[13,19] "},
        // the code's last digits put right, with or without pauses; a count after the repair is left
        {"The card number is K T, five two one, three three eight, oh six, ayyo, no, oh four, and that's it.",
         "idNumber[4,17] "},
        {"the card number is k t five two one three three eight oh six ayyo no oh four and the clinic says",
         "idNumber[4,17] "},
        {"the card number is k t five two one three three eight oh six ayyo no two of them", "idNumber[4,13] "},
        {"the card number is k t five two one three three eight oh six ayyo no seven-thirty and the bus came",
         "idNumber[4,13] "},
        {"My card number is four four one nine two nine, sorry, two kids were with me.", "idNumber[4,11] "},
        {"My licence is K L four four one two nine, sorry, I lost it in two thousand.", "idNumber[3,9] "},
        // the rest of a code said after a remark, digit by digit; a year after a remark is talk
        {"my patient number is p oh three nine um sorry my pen's dry six four two nine at the desk",
         "idNumber[4,16] "},
        {"My patient number is P oh three nine, um, sorry, my pen's dry, six four two nine, at the desk.",
         "idNumber[4,16] "},
        {"my patient number is p oh three nine um sorry we left in twenty twelve at the desk", "idNumber[4,7] "},
    };
    for (const auto& c : cases) EXPECT_EQ(found(c.text), c.expected) << c.text;
}

TEST(SpokenIdentifierTest, NamePartSpelledAfterAQuestionWithoutDashesOpensTheAddress) {
    struct Case {
        const char* text;
        const char* expected;
    };
    const std::vector<Case> cases = {
        {"its tavo dot renni is there an i at the end yes r-e-n-n-i at kelmail dot com thanks", "email[1,16] "},
        {"its tavo dot renni r-e-n-n-i yeah got it at kelmail dot com thanks", "email[1,11] "},
        {"its tavo dot renni sorry r-e-n-n-i yes r-e-n-n-i at kelmail dot com thanks", "email[1,11] "},
        // the name said for another reason, no question of its letters between
        {"tell renni the code yes r-e-n-n-i at kelmail dot com thanks", "email[5,9] "},
    };
    for (const auto& c : cases) EXPECT_EQ(found(c.text), c.expected) << c.text;
}

TEST(SpokenIdentifierTest, CaselessTownsAfterAStreetEndWhereTheSentenceGoesOn) {
    struct Case {
        const char* text;
        const char* expected;
    };
    const std::vector<Case> cases = {
        // the town, then a word that carries the sentence on
        {"he lived at fourteen kelbrook close tarnevin at about one in the morning", "address[3,6] "},
        {"the eviction from fifteen marrel crescent vantorin is unlawful", "address[3,6] "},
        {"it happened at eighty-eight kelvo road pellmere in front of the shop", "address[3,6] "},
        // a word of the language and a kind of locality name the town together
        {"we lived at fourteen kelbrook close otter creek", "address[3,7] "},
        {"she stays at twelve dorran street sandy town", "address[3,7] "},
        // words of the language after the street are the sentence's, not a town's
        {"he lived at fourteen kelbrook close most days and then left", "address[3,5] "},
        {"we stayed at twelve dorran street last year and then moved", "address[3,5] "},
    };
    for (const auto& c : cases) EXPECT_EQ(found(c.text), c.expected) << c.text;
}

TEST(SpokenIdentifierTest, StreetsByTheirTypeAloneAndWardsOfAHomeOpenTheAddress) {
    struct Case {
        const char* text;
        const char* expected;
    };
    const std::vector<Case> cases = {
        // a street named by its type after "The", both in capitals, after a house number
        {"Address is unit nine, forty-two The Esplanade, Pellmere North, QLD 4870, okay.", "address[2,10] "},
        {"We were at nine The Parade, Tarnevin, for years.", "address[3,6] "},
        // a "the" in the sentence and a street's word in small letters name no street
        {"At nine the parade started, and at ten the court sat.", ""},
        // a home's number, its ward and the village after it
        {"They came to House No. 221, Ward 6, Kelbrapur, and my mother said no.", "address[3,8] "},
        {"They came to house number 221, Ward 6, Kelbrapur, and left.", "address[3,8] "},
        // a hospital's ward after a room is no home's
        {"She was in room nine, ward six, Kelbrapur, for a week.", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(found(c.text), c.expected) << c.text;
}

TEST(SpokenIdentifierTest, ALandmarkBetweenTheStreetAndTheTownStaysInTheAddress) {
    struct Case {
        const char* text;
        const char* expected;
    };
    const std::vector<Case> cases = {
        // the landmark, then the town that a pause or the next clause closes
        {"Her house is number seven, Kelvo Road, by the Catholic church, Tarnevin, in case.", "address[3,11] "},
        {"we live at house number nine pendo okai behind the filling station marushi", "address[3,12] "},
        {"he brings it to house twenty-two kelvo gari near the post office tarnevin because i cannot walk",
         "address[4,12] "},
        // without capitals the state after the town, and a postcode after it, close the address
        {"we live at house number nine pendo okai behind the filling station marushi kelo state in case",
         "address[3,14] "},
        {"we stay at house number nine pendo okai near the water tank marushi kelo province 570021 since may",
         "address[3,15] "},
        // the sentence going on after the town and its state keeps them out
        {"we live at house number nine pendo okai behind the filling station marushi kelo state my mother lives there",
         "address[3,7] "},
        // a landmark said last, or a person or a pause word after it, stays out
        {"I live at fourteen Kelvo Road, by the bridge, Tom Kelby told me.", "address[3,5] "},
        {"I live at fourteen Kelvo Road, by the way, Pellmere is far.", "address[3,5] "},
        {"we live at fourteen kelvo road by the bridge you see", "address[3,5] "},
        {"we lived at house number forty kelvo street pellmere near the uh the big junction", "address[3,8] "},
    };
    for (const auto& c : cases) EXPECT_EQ(found(c.text), c.expected) << c.text;
}

TEST(SpokenIdentifierTest, MarketsBazaarsAndCompoundsNameTheStreetAfterAHouseNumber) {
    struct Case {
        const char* text;
        const char* expected;
    };
    const std::vector<Case> cases = {
        // a shop's or a house's number, then the market, bazaar or family compound it is in
        {"He gave his address as shop number 14, Tarvo Market, Kelsa.", "address[5,10] "},
        {"The land is at number fourteen, Kelbuchi Compound, Tarnevin.", "address[4,8] "},
        {"the shop was at fourteen kelvapur bazaar tarnevin", "address[4,7] "},
        // a count of things bought at a market, or a compound named without a number, stay out
        {"We sold two fish at the market, and four chickens.", ""},
        {"we bought two fish market baskets there", ""},
        {"They kept him in the police compound for two days.", ""},
        {"It is a chemical compound, twelve of them.", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(found(c.text), c.expected) << c.text;
}

TEST(SpokenIdentifierTest, AsidesOnTheStreetAndItsFloorStayInTheAddress) {
    struct Case {
        const char* text;
        const char* expected;
    };
    const std::vector<Case> cases = {
        // an aside with "that's" on how to find or spell the street, then the town
        {"I stay at number six, Kelvo Crescent, that's the one after the market, Tarnevin, you see.", "address[3,13] "},
        {"He keeps turning up at eight Marrow Drive, um, that's Marrow with two Rs, Pellmere, which breaches it.",
         "address[5,14] "},
        // an aside on people, or one with no town after it, stays out
        {"We lived at six Kelvo Crescent, that's where I met Tarnevin, really.", "address[3,5] "},
        {"We lived at six Kelvo Crescent, that's the one after the market, honestly.", "address[3,5] "},
        // the floor right after the street, and a plaza as a street's type
        {"My hearing's at 26 Kelvo Plaza, twelfth floor, um, on the fifteenth.", "address[3,7] "},
        // a floor said after the town is an aside
        {"Our offices are at thirty-two Kelvo Street, Tarnevin, third floor.", "address[4,7] "},
    };
    for (const auto& c : cases) EXPECT_EQ(found(c.text), c.expected) << c.text;
}

TEST(SpokenIdentifierTest, AddressesTakeTheFloorRouteAndHouseNumberSaidBeforeThem) {
    struct Case {
        const char* text;
        const char* expected;
    };
    const std::vector<Case> cases = {
        // the floor's level before a flat, and the unit before the floor
        {"my aunt rents ground floor flat 7 pellow lane marravin and likes it", "address[3,9] "},
        {"the office is at suite six first floor thirty to thirty-four kelvo parade marravin by the bank",
         "address[4,13] "},
        // a rural route's number before its box
        {"the form still lists rr 5 box 62 pellmere vt 05751 for him", "address[4,10] "},
        // a house's number before the block, where the words before say somebody lives there
        {"the witness resides at nine sixteen block number three pellavi colony tarnevin with her son",
         "address[4,11] "},
        // after another verb the number may be a time; a floor with no address stays out
        {"she came at nine sixteen block number three pellavi colony tarnevin with her son", "address[5,10] "},
        {"we had lunch on the ground floor and then left", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(found(c.text), c.expected) << c.text;
}

TEST(SpokenIdentifierTest, AddressesReadInTwoOrPutRightWithoutPausesAreJoined) {
    struct Case {
        const char* text;
        const char* expected;
    };
    const std::vector<Case> cases = {
        // the building's kind between two parts, a province's letters before the postcode
        {"the lease names flat nine c kelvo park towers sixty kelo lane tarnevin and nobody else", "address[3,12] "},
        {"he wrote 31 pellow avenue suite 6 tarnevin qc b3k 4t2 on the envelope", "address[2,10] "},
        // the street's type after a street named again, then the town
        {"he gave his address as nineteen kelo ave uh kelo road tarnevin but nobody lived there", "address[5,11] "},
        // the state's letters after a town of a name and a landform's kind
        {"they stay at sixty kelvo highway tarbix harbour vxc in winter", "address[3,8] "},
        {"they stay at sixty kelvo highway tarbix pq in winter", "address[3,7] "},
        // a sound drawn out after the town is no state's
        {"they stay at sixty kelvo highway tarbix harbour hmm in winter", "address[3,7] "},
        // the building's kind after "and" stays out
        {"the rent is for twelve kelo road and the apartments next door", "address[4,6] "},
    };
    for (const auto& c : cases) EXPECT_EQ(found(c.text), c.expected) << c.text;
}

TEST(SpokenIdentifierTest, ShortStreetTypesAndLocalitiesNamedAfterFamilies) {
    struct Case {
        const char* text;
        const char* expected;
    };
    const std::vector<Case> cases = {
        // a terrace, parade or circuit by its short form
        {"so it's 47 marrel tce pellmere tas 7009 the blue house", "address[2,7] "},
        {"It's 12 Kelvo Pde, Tarnevin, near the beach.", "address[1,4] "},
        // a locality named by a family and a landform after the street's type
        {"she stays at seven kelvo street smiths point since the fall", "address[3,7] "},
        // words of the language with no landform after the street are the sentence's
        {"she stays at seven kelvo street most days since the fall", "address[3,5] "},
    };
    for (const auto& c : cases) EXPECT_EQ(found(c.text), c.expected) << c.text;
}

} // namespace
} // namespace vellacord
