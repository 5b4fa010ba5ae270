/* tonewire: the MIDI engine shared by the sequencer and the player.
 *
 * One engine serves every program of the user: the configuration (which MIDI output
 * device plays on which port, which device is the input), the owner (the one program that
 * may play or record at a time) and the machine-wide options are shared through the
 * device server tonehost, which the engine starts at the first MIDIVERSION call and
 * which keeps the devices open while any program uses them.
 *
 * Conventions. int16_t results are 1 for success and 0 for failure unless stated; a
 * result that is a value is -1 on failure. Every failure stores a code 0..32 in the
 * engine's last error (TW_ERR_*), which X13 returns and clears. "owner" calls fail with
 * TW_ERR_NOT_OPEN (4) while no program owns the engine and TW_ERR_NOT_OWNER (5) when
 * another one does. "idle" calls fail with TW_ERR_BUSY (11) while playing or recording.
 * While raw receive mode is on (X44), most owner calls fail with TW_ERR_RAW_MODE (6).
 *
 * Threads: every export may be called from any thread of the client, but one client
 * should call from one thread, the thread that owns its notification window:
 * notifications are posted to that window and calls that wait (X28, X52, X42, X18, X53)
 * pump that thread's messages while they wait.
 *
 * The number after "ord" beside each export is its ordinal: a stable identity of each
 * call that also appears in the names. */
#ifndef TONEWIRE_H
#define TONEWIRE_H

#include <stdint.h>
#include "platform/handles.h"

#if defined(TONEWIRE_BUILD)
#define TW_API __attribute__((visibility("default")))
#else
#define TW_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Engine version in word 1 of the information block and the result of MIDIVERSION. */
#define TW_VERSION 0x0302
/* Size of the information block that MIDIVERSION fills. */
#define TW_INFO_SIZE 172

/* Notification messages (the platform's WM_USER 1024 plus 100..114). */
enum {
    TW_MSG_END = 1124,        /* playback ended; wParam 1/2/5 how, lParam ticks */
    TW_MSG_BEAT = 1125,       /* quarter-note boundary; lParam ticks */
    TW_MSG_TEMPO = 1126,      /* tempo; lParam beats per minute */
    TW_MSG_EVENT = 1127,      /* event played; wParam index, lParam DisplayRecord */
    TW_MSG_RECORD_FULL = 1128,/* record buffer full, no spare; wParam stream */
    TW_MSG_RECORD_ECHO = 1129,/* recorded event; wParam count, lParam DisplayRecord */
    TW_MSG_STREAM_CLOSED = 1130,
    TW_MSG_SYSTEM = 1131,     /* incoming system message */
    TW_MSG_DEFERRED = 1132,   /* deferred work: call X31(wParam, lParam) */
    TW_MSG_TIMER = 1133,      /* X35 timer elapsed; wParam timer id */
    TW_MSG_BUFFER = 1134,     /* buffer handed back; wParam handle, lParam bytes or -1 */
    TW_MSG_WAKEUP = 1135,     /* default wake-up message of queued mode */
    TW_MSG_SYSEX_OFFSET = 1136,
    TW_MSG_SEQ_SPECIFIC = 1137,
    TW_MSG_FOLLOW = 1138,     /* event of the followed track; wParam index */
    /* Asks the device server window to open (wParam 1) or close (2) the devices. */
    TW_MSG_SERVER_REQUEST = 1224
};

/* Kinds of deferred work carried by TW_MSG_DEFERRED in wParam. */
enum {
    TW_WORK_OUTPUT_DONE = 0,
    TW_WORK_INPUT_BUFFER = 1,
    TW_WORK_RECORD_SWAP = 2,
    TW_WORK_CHUNK_TAKEN = 3,
    TW_WORK_RELEASE_NOTES = 4,
    TW_WORK_COMMAND = 5 /* a command string found in a song: never executed */
};

/* Last-error codes; X13 returns the text of each. */
enum {
    TW_ERR_NONE = 0,
    TW_ERR_ALREADY_CONFIGURED = 1,
    TW_ERR_NOT_CONFIGURED = 2,
    TW_ERR_IN_USE = 3,
    TW_ERR_NOT_OPEN = 4,
    TW_ERR_NOT_OWNER = 5,
    TW_ERR_RAW_MODE = 6,
    TW_ERR_NOT_RUNNING = 8,
    TW_ERR_INVALID = 10,
    TW_ERR_BUSY = 11,
    TW_ERR_ALREADY_RECORDING = 12,
    TW_ERR_MEMORY = 13,
    TW_ERR_TOO_MANY_TRACKS = 14,
    TW_ERR_TOO_MANY_TIMERS = 16,
    TW_ERR_QUEUE_FULL = 17,
    TW_ERR_ILLEGAL_DATA = 18,
    TW_ERR_MAPPER = 19,
    TW_ERR_DRIVER = 20,
    TW_ERR_NEEDS_INPUT = 21,
    TW_ERR_SYSEX_TOO_LONG = 22,
    TW_ERR_NOT_AVAILABLE = 24,
    TW_ERR_SOME_PATCHES = 25,
    TW_ERR_POST_FAILED = 26,
    TW_ERR_NO_WINDOW = 27,
    TW_ERR_LOST_LOCK = 28,
    TW_ERR_WAITING_LOCK = 29,
    TW_ERR_COMMAND = 30,
    TW_ERR_SERVER_MISSING = 31,
    TW_ERR_BAD_INPUT = 32
};

/* One queued notification, as X48 hands it out (16 bytes). The window and wParam are
   whole 32-bit values: wParam of TW_MSG_BUFFER and TW_MSG_SEQ_SPECIFIC is a memory
   handle, which does not fit in 16 bits. */
typedef struct EngineMsg {
    HWND hwnd;         /* the notification window */
    uint16_t message;  /* 1124..1138 */
    uint16_t reserved; /* 0 */
    uint32_t wParam;
    int32_t lParam;
} EngineMsg;

/* ord 3. Copies min(size, 172) bytes of the information block to block (if not NULL)
   and returns TW_VERSION. The first call of a process starts the device server; if it
   cannot be started the last error becomes 31 and the engine works in this process.
   Any thread. */
TW_API int16_t MIDIVERSION(void *block, int16_t size);

/* ord 4. Configures the ports from a configuration string "D<input>,<port0>,..." of
   device checksums and opens the devices; NULL means "D0,65535" (built-in synth on port
   0, no input). Returns 1 with last error 1 when another program configured already.
   Errors: 10 malformed string or missing input device, 2 devices failed to open. */
TW_API int16_t X04(const char *config);
/* ord 5. The device server registers its window; returns the handle. Server only. */
TW_API HWND X05(HWND serverWindow);
/* ord 8. Opens (action 1) or closes (action 2) the configured devices in the calling
   process. Server only. */
TW_API int16_t X08(HWND window, int16_t action, int32_t lParam);
/* ord 10. Releases the engine. Owner. */
TW_API int16_t X10(void);
/* ord 11. Runs the "MIDI Configure" dialog and reopens the devices. No program may own
   the engine (error 3). Result 0 when cancelled. Needs the Qt part of the library. */
TW_API int16_t X11(void);
/* ord 12. Procedure of the MIDI Configure dialog while it is open: WM_COMMAND (0x0111)
   with a control id in wParam and a notification code in the high word of lParam
   (0 click, 1 selection change, 2 double click) works the dialog's controls as the user
   would. Returns 1 when handled. */
TW_API int16_t X12(HWND dialog, uint16_t message, uint16_t wParam, int32_t lParam);
/* ord 13. Returns the last error and resets it to 0. When text is not NULL and size > 0
   it receives the error's message (at most size - 1 characters and a zero). */
TW_API int16_t X13(char *text, int16_t size);
/* ord 15. X40 without a notification window. */
TW_API int16_t X15(void);
/* ord 16. Releases the tracks handed over with X41 (their data is unlocked and their
   sounding notes are ended) and the playback buffers. Owner, idle. */
TW_API int16_t X16(void);
/* ord 17. Adopts window if none is recorded, then X41(data, size, trackId) and X38
   functions 36 (shift, ticks), 37 (transpose), 38 (channel 0..15 or 255), 39 (velocity
   offset). Owner, idle. */
TW_API int16_t X17(HWND window, HGLOBAL data, int16_t size, int16_t trackId, int16_t shift, int16_t transpose,
                   int16_t channel, int16_t velocity);
/* ord 18. X42 with a 16-bit size (0..32767 bytes). */
TW_API int16_t X18(const void *data, int16_t size);
/* ord 19. Starts record stream -1 (MIDI input, needs an input device: error 2) or -2
   (what the program sends with X28 and X42) into buffer, as Standard MIDI File track
   events in song ticks. Owner, idle. Errors 10, 12 (the stream records), 13. */
TW_API int16_t X19(HGLOBAL buffer, int16_t stream);
/* ord 20. Tempo in beats per minute 8..350 (as X43(60000000 / bpm)). Owner. */
TW_API int16_t X20(int16_t bpm, int16_t reserved);
/* ord 21. Timebase in ticks per quarter note. Owner, idle. */
TW_API int16_t X21(int16_t ticksPerQuarter);
/* ord 22. Sets an option (0..46) to value. Owner. Error 10 for undefined options and bad
   values, 11 for options that cannot change while playing. */
TW_API int16_t X22(int16_t option, int16_t value);
/* ord 23. Metronome: pre-roll ticks, mode 0 off / 1 on / 2 on with accent, MIDI clocks
   per beat, beats per measure. Owner. */
TW_API int16_t X23(int32_t preRollTicks, int16_t mode, int16_t clocksPerBeat, int16_t beatsPerMeasure);
/* ord 24. Adopts window if none is recorded, then X44(buffer). Owner. */
TW_API int16_t X24(HWND window, HGLOBAL buffer);
/* ord 25. Leaves raw receive mode. Owner; error 8 outside raw mode. */
TW_API int16_t X25(void);
/* ord 26. Adopts window if none is recorded, then X45. */
TW_API int16_t X26(HWND window);
/* ord 27. Stops playback: the next timer tick ends held notes' pass and posts
   TW_MSG_END (wParam 1). While idle with tracks loaded TW_MSG_END (wParam 5) is posted
   at once. Owner; error 8 when nothing is loaded, 6 in raw receive mode. */
TW_API int16_t X27(void);
/* ord 28. Sends one channel message (status 0x80..0xEF, data < 0x80) on the direct-send
   port and returns when it is out. Owner. Errors 10, 17, 20. */
TW_API int16_t X28(int16_t status, int16_t data1, int16_t data2);
/* ord 30. Index of the last event played on the track with this id (-1 before its
   first). Owner, playing (error 8 while idle); error 10 for an id not loaded. */
TW_API int16_t X30(int16_t trackId);
/* ord 31. Performs the deferred work of a TW_MSG_DEFERRED notification: call it with the
   notification's wParam and lParam (as a pointer-sized value). Owner's thread. */
TW_API void X31(int16_t kind, void *object);
/* ord 33. Metronome click note: which 0 accent, 1 normal; channel 1..16, key and
   velocity 0..127. Owner. */
TW_API int16_t X33(int16_t which, int16_t channel, int16_t key, int16_t velocity);
/* ord 34. Client shutdown: releases the engine if the caller owns it, sends what waits,
   and when no other program uses the engine closes the devices and stops the server. */
TW_API void X34(void);
/* ord 35. One-shot timer: after max(ms, 1) milliseconds TW_MSG_TIMER is posted to window
   with wParam = the timer id. Any program. Errors 10 (not a window), 16 (no timer). */
TW_API int16_t X35(HWND window, int16_t milliseconds, int16_t reserved);
/* ord 36. Hands over the next buffer: with stream -1 or -2 the spare record buffer that
   takes over when the current one is full (the full one comes back with TW_MSG_BUFFER
   and its byte count); with stream -3 the next data chunk of the track
   with id trackId, played after its current data when it has passes left (X38 40). The
   previous block comes back with TW_MSG_BUFFER (lParam -1). Owner, playing (8); errors
   10 (no such track or stream), 12 (the previous chunk is not acknowledged yet), 13. */
TW_API int16_t X36(HGLOBAL buffer, int16_t stream, int16_t trackId);
/* ord 37. While a record stream runs: bytes in the current buffer of stream -1 or -2
   (error 10 for another stream); otherwise the byte count of raw receive mode. Owner. */
TW_API int32_t X37(int16_t stream);
/* ord 38. Per-track and transport settings (function 7, 14, 36..49). Owner. */
TW_API int16_t X38(int16_t function, int16_t trackId, int32_t value);
/* ord 39. Name of the device behind output port (0..configured - 1) or of the input
   device (port -1), at most min(size, 32) bytes; returns its checksum (65535 for the
   built-in synth), 0 on failure. Errors 2, 10, 21. */
TW_API uint16_t X39(int16_t port, char *name, int16_t size);
/* ord 40. Claims the engine for the calling program and resets the owner options;
   notifications go to window (0 = none). Errors 3 (a live program owns it), 2 (not
   configured), 10 (not a window). */
TW_API int16_t X40(HWND window);
/* ord 41. Adds a track: data holds size bytes of Standard MIDI File track events (no
   chunk header), kept locked until X16. The track is chased to the start position
   (X38 7): controllers, programs, pressure and bends before it are sent. Owner, idle.
   Errors 13 (data cannot be locked), 14 (64 tracks loaded). */
TW_API int16_t X41(HGLOBAL data, int32_t size, int16_t trackId);
/* ord 42. Sends a System Exclusive message (all bytes, F0 ... F7) on the SysEx port and
   returns when the device has taken it. Owner; in direct mode a window is needed (8).
   Also in raw receive mode (X44). Errors 13, 20 (the port's device refused it). */
TW_API int16_t X42(const void *data, int32_t size);
/* ord 43. Tempo in microseconds per quarter note, 171249..7500000. Owner. */
TW_API int16_t X43(int32_t usPerQuarter);
/* ord 44. Enters raw receive mode: received bytes are stored into buffer (0 = discard).
   Owner; errors 6 (playing), 10 (no window and not queued), 21 (no input), 13. */
TW_API int16_t X44(HGLOBAL buffer);
/* ord 45. Starts playback of the tracks added with X41 from the start position, after
   the pre-roll (X23). TW_MSG_TEMPO reports the tempo; TW_MSG_END ends the pass. Owner,
   idle. Errors 11, 6, 21 (no input device while following an external Start, X49 1, or
   an external clock), 18 (a track shifted before the start), 25 (fewer patches
   loaded than requested: the pass runs anyway). */
TW_API int16_t X45(void);
/* ord 46. Copies min(size, 1024) bytes of the patch-cache table of a port to table.
   Owner, playing (8 while idle); 24 when the port's device does not cache patches. */
TW_API int16_t X46(int16_t port, int16_t query, void *table, int16_t size);
/* ord 47. Current tempo in microseconds per quarter note, -1 on failure. Owner. */
TW_API int32_t X47(void);
/* ord 48. Takes the next queued notification into message; 0 when none is left. Owner,
   queued mode (else error 10). */
TW_API int16_t X48(EngineMsg *message);
/* ord 49. Sets boolean option flag 0..18 to on (0/1). Owner, idle. */
TW_API int16_t X49(int16_t flag, int16_t on);
/* ord 50. Status query what 1..7; -1 on failure (error 10 for an unknown query). Owner. */
TW_API int32_t X50(int16_t what);
/* ord 51. Gets (get != 0) or sets the input channel map as an 18-byte block: a 16-bit
   size (16), then for channels 1..16 the channel (0..15) that replaces it in received
   messages; min(size, 18) bytes are copied. Setting with NULL or size 0 restores the
   identity; an entry above 15 is refused (error 10). stream must be -1. Owner. */
TW_API int16_t X51(int16_t stream, int16_t get, void *map, int16_t size);
/* ord 52. Sends one channel message to output port (0..open ports - 1) and returns when
   it is out. Any program, once configured (error 2). Errors 10, 17, 20. */
TW_API int16_t X52(int16_t port, int16_t status, int16_t data1, int16_t data2);
/* ord 53. Sends a System Exclusive message to output port from any program, once
   configured (error 2); returns when the device has taken it. A program that does not
   own the engine passes a window (error 10) while nobody owns it. */
TW_API int16_t X53(HWND window, int16_t port, const void *data, int32_t size);
/* ord 54. Switches to queued notification mode with wake-up message (message, wParam,
   lParam). Owner. Error 24 when queued mode is on already. */
TW_API int16_t X54(int16_t message, int16_t wParam, int32_t lParam);
/* ord 55. 1 when the device server runs, else 0. Any program. */
TW_API int16_t X55(void);

#ifdef __cplusplus
}
#endif

#endif
