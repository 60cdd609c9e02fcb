/* Control interface of the storage library simulator, for tests and the
 * reference agent. The simulator serves both storage library shims from one
 * host model; every function here is safe to call from any thread. */
#ifndef KVSIM_H
#define KVSIM_H

#ifdef __cplusplus
extern "C" {
#endif

/* Status words the simulator answers with (0 is success). */
#define KVSIM_ST_OK 0u
#define KVSIM_ST_INVALID_COMMAND 0x01u
#define KVSIM_ST_INVALID_CONTROLLER 0x02u
#define KVSIM_ST_INVALID_DEVICE 0x03u
#define KVSIM_ST_INVALID_SIZE 0x04u
#define KVSIM_ST_INVALID_PARAM 0x05u

/* Wildcards for rules. */
#define KVSIM_ANY_CTRL 0xFFFFFFFFu
#define KVSIM_ANY_REF (-1LL)
#define KVSIM_ALL_COMMANDS 0xFFFFFFFFu

/* The 8-byte reference of a command, as a little-endian 64-bit value. */
#define KVSIM_REF_PD(deviceId) ((long long)(unsigned short)(deviceId))
#define KVSIM_REF_ENCL(deviceId) ((long long)(unsigned short)(deviceId))
#define KVSIM_REF_LD(targetId) ((long long)(unsigned char)(targetId) << 16)

/* ---- host model ------------------------------------------------------- */
/* Replace the host with a fixture; 0 on success, -1 with kvsim_last_error()
 * naming the offending field. Rules, latency and the log are kept. */
int kvsim_load_fixture_file(const char* path);
int kvsim_load_fixture_json(const char* json);
/* The fixture embedded in the simulator (a realistic default host). */
const char* kvsim_default_fixture(void);
/* Back to the state of a fresh load: default host on next use, no rules,
 * no latency but KVSIM_LATENCY_MS's, empty log. */
void kvsim_reset(void);
const char* kvsim_last_error(void);

/* ---- rules: faults and raw answers ------------------------------------ */
/* A rule matches a command (KV_COMMAND value: group << 8 | command), a
 * controller id (KVSIM_ANY_CTRL for any) and a reference (KVSIM_ANY_REF for
 * any); nth = 0 applies it to every matching call, n > 0 to the n-th
 * matching call only. The newest matching rule wins. KVSIM_ALL_COMMANDS
 * matches every command of the controller (and reference) it names. Each call answers 0 when the rule is in force and -1 for a
 * command that is neither a command value nor KVSIM_ALL_COMMANDS, or a
 * negative nth. */

/* The command answers `status`. With write_data 0 the buffer is left as the
 * caller prepared it; with 1 the normal record is written first, as a
 * library may do before it fails. */
int kvsim_fail(unsigned command, unsigned ctrl_id, long long ref, int nth, unsigned status, int write_data);
/* The command answers `status` with exactly these bytes written at the
 * start of the data buffer (at most its dataSize); the rest stays as the
 * caller prepared it. */
int kvsim_override(unsigned command, unsigned ctrl_id, long long ref, int nth, const void* bytes, unsigned len,
                   unsigned status);
/* A direct firmware command (KV_DCMD_PASSTHRU with this opcode) answers
 * `status` with these bytes written into the firmware data buffer that its
 * input record names (at most dataTransferLength); the input record itself
 * is left alone. */
int kvsim_override_dcmd(unsigned op_code, unsigned ctrl_id, int nth, const void* bytes, unsigned len,
                        unsigned status);
void kvsim_clear_rules(void);

/* Delay before a command is served, in milliseconds (command or
 * KVSIM_ALL_COMMANDS; 0 removes it). The environment variable
 * KVSIM_LATENCY_MS (0 to 60000) sets the delay of every command from the
 * first one on, for a program that cannot call this: a slow controller
 * under the host tools. Another value is said on standard error and
 * ignored. */
void kvsim_set_latency(unsigned command, unsigned ms);

/* ---- command log -------------------------------------------------------- */
typedef struct kvsim_log_entry {
    int lib;                 /* 1 or 2: the library that received it */
    unsigned command;        /* group << 8 | command */
    unsigned ctrl_id;
    unsigned long long ref;  /* the reference union, little-endian */
    unsigned long long param; /* the parameter union (a pointer is logged as its value) */
    unsigned data_size;
    unsigned status;         /* what the command answered */
    unsigned data_len;       /* bytes of the data buffer kept, as sent */
    unsigned extra_len;      /* bytes of the further input record kept */
} kvsim_log_entry;

int kvsim_log_count(void);
/* 0 and the entry, or -1 for a position out of range. */
int kvsim_log_get(int index, kvsim_log_entry* out);
/* Copies of the data buffer as the caller sent it, and of a further input
 * record (KV_REGISTER_AEN input, direct command input and its data). Each
 * returns the bytes copied, at most cap; -1 for a position out of range. */
int kvsim_log_data(int index, void* buf, unsigned cap);
int kvsim_log_extra(int index, void* buf, unsigned cap);
/* Number of logged commands equal to `command` (and ctrl_id unless
 * KVSIM_ANY_CTRL). */
int kvsim_log_count_of(unsigned command, unsigned ctrl_id);
void kvsim_log_clear(void);
/* Logging is on at load; off, commands are served without being kept (for
 * long runs such as fuzzing). kvsim_reset turns it on again. */
void kvsim_set_logging(int on);

/* ---- events ------------------------------------------------------------ */
/* Events are delivered on the simulator's own thread to every registration
 * (KV_REGISTER_AEN) whose controllers, sequence numbers, class and locales
 * match, never while a simulator lock is held; an event that no
 * registration takes is dropped. The fixture's "timeline" starts with the
 * first registration. */

/* Queues one KV_EVENT_DETAIL_T (len bytes, at most its size; the rest zero)
 * for delivery now. A seqNum of 0 takes the controller's next number.
 * 0, or -1 for a missing record. */
int kvsim_inject_event(const void* record, unsigned len);
/* Queues one event written like a timeline entry ("at_ms" counts from now);
 * its "change" is applied when it is delivered. 0, or -1 with
 * kvsim_last_error(). */
int kvsim_inject_event_json(const char* json);
/* Waits until every queued event and the whole timeline have been delivered
 * or dropped and no callback runs: 0, or -1 after timeout_ms. */
int kvsim_events_wait_idle(unsigned timeout_ms);
/* Number of callback calls made so far. */
unsigned kvsim_events_delivered(void);
/* Registrations in force. */
int kvsim_registration_count(void);
/* Forgets every registration and waits until no callback runs, as unloading
 * the libraries does: after it, no callback is called until the next
 * registration. */
void kvsim_events_detach(void);
/* Called by a library shim as it unloads: its registrations end. */
void kvsim_shim_unloaded(int lib);

/* ---- the serving entry (used by the two library shims) ----------------- */
struct _KV_LIB_CMD_PARAM_T;
unsigned kvsim_process(int lib, struct _KV_LIB_CMD_PARAM_T* cmd);

#ifdef __cplusplus
}
#endif

#endif
