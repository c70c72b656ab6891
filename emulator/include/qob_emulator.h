/* Control API of the QOB emulator: what tests use to set the scene, inject answers and read the
 * journal of SDK calls. Never called by the module itself. */
#ifndef QOB_EMULATOR_H
#define QOB_EMULATOR_H

#define QOBEMU_API __attribute__((visibility("default")))

#ifdef __cplusplus
extern "C" {
#endif

/* Back to the start state: system not initialised, every object gone, default devices, empty
 * journal, no injected answers. 0 on success. */
QOBEMU_API int qobemu_reset(void);

/* Replaces the virtual devices with a JSON configuration; 0, or a negative code with the reason
 * in QOB::GetLastErrorMessage(). A refused configuration changes nothing. */
QOBEMU_API int qobemu_configure(const char* json);

/* The SDK calls since the last clear, one per line, oldest first; valid until the calling thread
 * calls it again. */
QOBEMU_API const char* qobemu_journal(void);

QOBEMU_API void qobemu_journal_clear(void);

/* The next call of operation answers as answer says; 0, or negative for an unknown operation or
 * a malformed answer (the reason in QOB::GetLastErrorMessage()). */
QOBEMU_API int qobemu_inject(const char* operation, const char* answer);

#ifdef __cplusplus
}
#endif

#endif /* QOB_EMULATOR_H */
