/* Symbol visibility for the platform layer (a shared library, so that every module of a
   process sees the same handle table). */
#ifndef QV_PLATFORM_EXPORT_H
#define QV_PLATFORM_EXPORT_H
#if defined(QV_PLATFORM_BUILD)
#define QV_PLATFORM_API __attribute__((visibility("default")))
#else
#define QV_PLATFORM_API
#endif
#endif
