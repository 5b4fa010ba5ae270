/* Movable global memory: blocks named by handles. A block may move while it is unlocked
   (resizing moves it); a pointer obtained from GlobalLock stays valid until the matching
   GlobalUnlock. Handles stay valid until GlobalFree. Any thread may call these. */
#ifndef QV_PLATFORM_GLOBAL_MEMORY_H
#define QV_PLATFORM_GLOBAL_MEMORY_H
#include <stdint.h>
#include "platform/export.h"
#include "platform/handles.h"

#ifdef __cplusplus
extern "C" {
#endif

enum {
    GMEM_FIXED = 0x0000,
    GMEM_MOVEABLE = 0x0002,
    GMEM_ZEROINIT = 0x0040,
    GMEM_SHARE = 0x2000 /* readable by another module, e.g. the engine */
};

/* Allocates size bytes (size 0 is allowed and gives an empty block). GMEM_ZEROINIT
   zero-fills. Returns 0 when memory is short or size exceeds 256 MiB. */
QV_PLATFORM_API HGLOBAL GlobalAlloc(uint32_t flags, uint32_t size);
/* Resizes a block, keeping its contents up to the smaller size; new bytes are zero when
   GMEM_ZEROINIT is given. Fails (returns 0, block unchanged) on a bad handle, when memory is
   short, or when the block is locked and would have to move. Returns the same handle. */
QV_PLATFORM_API HGLOBAL GlobalReAlloc(HGLOBAL h, uint32_t size, uint32_t flags);
/* Raises the lock count and returns the block's address; null for a bad handle. */
QV_PLATFORM_API void *GlobalLock(HGLOBAL h);
/* Lowers the lock count; returns nonzero while the block is still locked. */
QV_PLATFORM_API int GlobalUnlock(HGLOBAL h);
/* Size in bytes; 0 for a bad handle. */
QV_PLATFORM_API uint32_t GlobalSize(HGLOBAL h);
/* Current lock count; 0 for a bad handle. */
QV_PLATFORM_API uint32_t GlobalLockCount(HGLOBAL h);
/* Frees the block; returns 0 on success, the handle itself when it was not valid. */
QV_PLATFORM_API HGLOBAL GlobalFree(HGLOBAL h);
/* Number of blocks allocated and not freed (for leak checks in tests). */
QV_PLATFORM_API uint32_t GlobalBlockCount(void);

#ifdef __cplusplus
}

namespace platform {
/* Scoped lock of a global block; typed access to its bytes. */
template <typename T = uint8_t> class GlobalPtr {
public:
    explicit GlobalPtr(HGLOBAL h) : m_handle(h), m_ptr(h ? static_cast<T *>(GlobalLock(h)) : nullptr) {}
    ~GlobalPtr() { if (m_ptr) GlobalUnlock(m_handle); }
    GlobalPtr(const GlobalPtr &) = delete;
    GlobalPtr &operator=(const GlobalPtr &) = delete;
    T *get() const { return m_ptr; }
    T &operator[](uint32_t i) const { return m_ptr[i]; }
    explicit operator bool() const { return m_ptr != nullptr; }
private:
    HGLOBAL m_handle;
    T *m_ptr;
};
} // namespace platform
#endif

#endif
