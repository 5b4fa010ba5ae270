/* Symbol visibility of the controls library: everything is hidden unless marked. */
#ifndef QVLYLIB_EXPORT_H
#define QVLYLIB_EXPORT_H
#if defined(QVLYLIB_BUILD)
#define QVLYLIB_API __attribute__((visibility("default")))
#else
#define QVLYLIB_API
#endif
#endif
