// Early return for std::expected results: hand the error up unchanged, or take the value. Every
// layer may use it; it needs nothing but the standard library.
#pragma once

#include <expected>
#include <utility>

#define QUELLMAR_CONCAT_INNER(a, b) a##b
#define QUELLMAR_CONCAT(a, b) QUELLMAR_CONCAT_INNER(a, b)

#define QUELLMAR_TRY(expr)                                                          \
  do {                                                                              \
    auto&& quellmar_try_result_ = (expr);                                           \
    if (!quellmar_try_result_) return std::unexpected(std::move(quellmar_try_result_).error()); \
  } while (false)

#define QUELLMAR_TRY_ASSIGN_IMPL(tmp, target, expr)                 \
  auto&& tmp = (expr);                                              \
  if (!tmp) return std::unexpected(std::move(tmp).error());         \
  target = std::move(*tmp)

// Assigns to an existing variable or declares a new one: QUELLMAR_TRY_ASSIGN(auto x, f());
#define QUELLMAR_TRY_ASSIGN(target, expr) \
  QUELLMAR_TRY_ASSIGN_IMPL(QUELLMAR_CONCAT(quellmar_try_value_, __LINE__), target, expr)
