#pragma once

// Early return for std::expected values (g++ 12 has no monadic members).
//   TAVIK_TRY(auto value, compute());  // binds *result or returns its error
//   TAVIK_TRY_VOID(step());            // returns the error of a failed step
// The error is returned as std::unexpected, so it converts to the caller's
// error type when that type can be built from it.

#define TAVIK_TRY_CONCAT_(a, b) a##b
#define TAVIK_TRY_NAME_(line) TAVIK_TRY_CONCAT_(tavik_try_result_, line)

#define TAVIK_TRY(decl, expr)                                             \
  auto TAVIK_TRY_NAME_(__LINE__) = (expr);                                \
  if (!TAVIK_TRY_NAME_(__LINE__))                                         \
    return std::unexpected(std::move(TAVIK_TRY_NAME_(__LINE__)).error()); \
  decl = std::move(*TAVIK_TRY_NAME_(__LINE__))

#define TAVIK_TRY_VOID(expr)                                                                      \
  do {                                                                                            \
    auto tavik_try_void_result = (expr);                                                          \
    if (!tavik_try_void_result) return std::unexpected(std::move(tavik_try_void_result).error()); \
  } while (false)
