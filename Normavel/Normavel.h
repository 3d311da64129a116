#ifndef NORMAVEL_NORMAVEL_H
#define NORMAVEL_NORMAVEL_H
/* The C interface of the Normavel text normaliser.
 *
 * Texts are NUL-terminated UTF-8, owned by the caller and only read during a call. Every string
 * result is newly allocated and must be released exactly once with nemo_free_string; a null
 * result means the input was null, not valid UTF-8, or (for nemo_tn_fst) of an unknown language.
 * Every entry point may be called from any thread. */

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Spoken to written, the whole text as one item ("three point one four" -> "3.14"). */
char* nemo_normalize(const char* text);
/* Spoken to written over a sentence, spans of up to 16 tokens. */
char* nemo_normalize_sentence(const char* text);
/* As nemo_normalize_sentence; max_span 0 means 16. */
char* nemo_normalize_sentence_with_options(const char* text, bool aviation_numbers, uint32_t max_span,
                                           bool keep_second_word);
/* Written to spoken, the whole text as one item ("1,234" -> "one thousand two hundred and thirty four"). */
char* nemo_tn_normalize(const char* text);
/* Written to spoken over a sentence, spans of up to 16 tokens. */
char* nemo_tn_normalize_sentence(const char* text);
/* Written to spoken with the bundled grammars of one language: "en", "zh", "ja", "fr", "es",
 * "de" or "hi" (null for any other code). Text the grammars cannot read comes back unchanged. */
char* nemo_tn_fst(const char* text, const char* language);

/* The process-wide custom spoken -> written rules, consulted before every built-in rule. */
void nemo_add_rule(const char* spoken, const char* written);
bool nemo_remove_rule(const char* spoken);
void nemo_clear_rules(void);
uint32_t nemo_rule_count(void);

/* Releases a string result; null is allowed. Never pass the result of nemo_version. */
void nemo_free_string(char* text);
/* The library version, static text. */
const char* nemo_version(void);

#ifdef __cplusplus
}
#endif

#endif
