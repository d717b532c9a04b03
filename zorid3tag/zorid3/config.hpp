// zorid3/config.hpp: what the C++ layer's headers take from the compiler.
#ifndef ZORID3_CONFIG_HPP
#define ZORID3_CONFIG_HPP

#if __cplusplus >= 202002L && defined(__has_include)
#if __has_include(<span>)
#include <span>
#define ZORID3_HAS_SPAN 1
#endif
#endif
#ifndef ZORID3_HAS_SPAN
#define ZORID3_HAS_SPAN 0
#endif

#if defined(__cpp_consteval) && __cpp_consteval >= 201811L
#define ZORID3_CONSTEVAL consteval
#else
#define ZORID3_CONSTEVAL constexpr
#endif

#endif  // ZORID3_CONFIG_HPP
