#pragma once
// Export and import of the language selection library's classes.

#if defined(LOCPICK_EXPORTS)
#define LOCPICK_API __declspec(dllexport)
#elif defined(LOCPICK_IMPORTS)
#define LOCPICK_API __declspec(dllimport)
#else
#define LOCPICK_API
#endif
