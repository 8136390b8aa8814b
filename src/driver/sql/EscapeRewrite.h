/* Token-text rewrites called from the actions of the generated escape parser. */
#pragma once

#include <antlr3.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Replaces the token's text by `text` (NUL-terminated). */
void escapeRewriteText(pANTLR3_COMMON_TOKEN token, const char* text);

/* LIKE ... {escape 'c'}: every occurrence of c in the pattern literal becomes a backslash. */
void escapeRewriteLikePattern(pANTLR3_COMMON_TOKEN pattern, pANTLR3_COMMON_TOKEN escapeCharLiteral);

#ifdef __cplusplus
}
#endif
