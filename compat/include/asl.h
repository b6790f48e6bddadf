// The Apple System Log client interface, as much as the system uses: open a
// connection, build a message record of string keys, send it, free both.
//
//   aslclient client = asl_open(nullptr, "com.apple.console",
//                               ASL_OPT_NO_DELAY);
//   aslmsg msg = asl_new(ASL_TYPE_MSG);
//   asl_set(msg, ASL_KEY_LEVEL, "3");
//   asl_set(msg, ASL_KEY_MSG, "text");
//   asl_send(client, msg);
//   asl_free(msg);
//   asl_close(client);
//
// Here the records go to syslog(3): the "Level" key (a decimal ASL level,
// which has syslog's numbering) gives the priority, the facility of the
// connection names the sender, "Message" is the text. A test can keep the
// records instead (compat/asl_recorder.h).
#ifndef COMPAT_ASL_H_
#define COMPAT_ASL_H_

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct __asl_object_s* asl_object_t;
typedef asl_object_t aslclient;
typedef asl_object_t aslmsg;

// Record types for asl_new.
#define ASL_TYPE_MSG 0

// Options of asl_open: connect at once rather than on the first send.
#define ASL_OPT_NO_DELAY 0x00000002

// Standard keys. "Level" holds a decimal level, 0 (emergency) to 7 (debug);
// "ReadUID" a user id that alone may read the record.
#define ASL_KEY_MSG "Message"
#define ASL_KEY_LEVEL "Level"
#define ASL_KEY_READ_UID "ReadUID"

// A connection for `facility` ("user" when null); `ident` names the sender
// (the program's name when null). Null only when memory runs out.
aslclient asl_open(const char* ident, const char* facility, uint32_t opts);
void asl_close(aslclient client);

// A new, empty record of `type` (only ASL_TYPE_MSG); null for other types.
aslmsg asl_new(uint32_t type);
void asl_free(aslmsg msg);

// Sets `key` to `value` in the record, replacing an earlier value. 0, or -1
// for a null record or key.
int asl_set(aslmsg msg, const char* key, const char* value);

// Sends the record through the connection (a null connection uses a
// default one). 0, or -1 for a null record.
int asl_send(aslclient client, aslmsg msg);

#ifdef __cplusplus
}
#endif

#endif  // COMPAT_ASL_H_
