/* Export macro for the C interfaces of libtovutil and libvemomake. */
#ifndef TOV_EXPORT_H
#define TOV_EXPORT_H

#ifdef __cplusplus
#define TOV_EXTERN_C extern "C"
#else
#define TOV_EXTERN_C
#endif

/* Every other symbol is hidden; this one makes a function part of a library's interface. */
#define TOV_API TOV_EXTERN_C __attribute__((visibility("default")))

#endif
