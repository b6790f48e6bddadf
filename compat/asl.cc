// The Apple System Log over syslog(3), with a recorder for tests.

#include <asl.h>
#include <errno.h>
#include <stdlib.h>
#include <syslog.h>

#include <string>
#include <utility>
#include <vector>

#include "compat/asl_recorder.h"
#include "internal/mutex.h"

struct __asl_object_s {
  enum class Kind { kClient, kMessage };
  explicit __asl_object_s(Kind kind) : kind(kind) {}

  Kind kind;
  // A client's connection.
  bool has_ident = false;
  std::string ident;
  bool has_facility = false;
  std::string facility;
  uint32_t options = 0;
  // A message's keys, in the order they were first set.
  std::vector<std::pair<std::string, std::string>> keys;
};

namespace compat {
namespace {

// openlog and closelog change process-wide state, and the recorder is
// shared: one lock around both.
internal::Mutex g_mutex;
std::vector<AslRecord>* g_records COMPAT_GUARDED_BY(g_mutex) = nullptr;

const std::string* FindKey(const __asl_object_s* msg, const char* key) {
  for (const auto& entry : msg->keys) {
    if (entry.first == key)
      return &entry.second;
  }
  return nullptr;
}

// A decimal ASL level; anything else is sent at NOTICE.
int PriorityOf(const std::string* level) {
  if (!level || level->size() != 1 || (*level)[0] < '0' || (*level)[0] > '7')
    return LOG_NOTICE;
  return (*level)[0] - '0';
}

}  // namespace

std::string AslRecord::Get(const std::string& key) const {
  for (const auto& entry : keys) {
    if (entry.first == key)
      return entry.second;
  }
  return std::string();
}

bool AslRecord::Has(const std::string& key) const {
  for (const auto& entry : keys) {
    if (entry.first == key)
      return true;
  }
  return false;
}

ScopedAslRecorder::ScopedAslRecorder() {
  internal::MutexLock lock(g_mutex);
  if (g_records)
    abort();  // One recorder at a time.
  g_records = new std::vector<AslRecord>();
}

ScopedAslRecorder::~ScopedAslRecorder() {
  internal::MutexLock lock(g_mutex);
  delete g_records;
  g_records = nullptr;
}

std::vector<AslRecord> ScopedAslRecorder::records() const {
  internal::MutexLock lock(g_mutex);
  return *g_records;
}

}  // namespace compat

extern "C" {

aslclient asl_open(const char* ident, const char* facility, uint32_t opts) {
  auto* client = new __asl_object_s(__asl_object_s::Kind::kClient);
  if (ident) {
    client->has_ident = true;
    client->ident = ident;
  }
  if (facility) {
    client->has_facility = true;
    client->facility = facility;
  }
  client->options = opts;
  return client;
}

void asl_close(aslclient client) {
  delete client;
}

aslmsg asl_new(uint32_t type) {
  if (type != ASL_TYPE_MSG)
    return nullptr;
  return new __asl_object_s(__asl_object_s::Kind::kMessage);
}

void asl_free(aslmsg msg) {
  delete msg;
}

int asl_set(aslmsg msg, const char* key, const char* value) {
  if (!msg || !key)
    return -1;
  std::string text = value ? value : "";
  for (auto& entry : msg->keys) {
    if (entry.first == key) {
      entry.second = std::move(text);
      return 0;
    }
  }
  msg->keys.emplace_back(key, std::move(text));
  return 0;
}

int asl_send(aslclient client, aslmsg msg) {
  if (!msg)
    return -1;
  // Logging must not disturb the caller's error test.
  const int saved_errno = errno;
  compat::internal::MutexLock lock(compat::g_mutex);
  if (compat::g_records) {
    compat::AslRecord record;
    if (client) {
      record.ident = client->ident;
      record.facility = client->facility;
    }
    record.keys = msg->keys;
    compat::g_records->push_back(std::move(record));
    errno = saved_errno;
    return 0;
  }
  // syslog has no per-record reader restriction: "ReadUID" is not
  // representable and is dropped; the system log's own permissions apply.
  const char* ident = nullptr;
  if (client && client->has_ident)
    ident = client->ident.c_str();
  else if (client && client->has_facility)
    ident = client->facility.c_str();
  int options = LOG_PID;
  if (client && (client->options & ASL_OPT_NO_DELAY))
    options |= LOG_NDELAY;
  openlog(ident, options, LOG_USER);
  const std::string* text = compat::FindKey(msg, ASL_KEY_MSG);
  syslog(compat::PriorityOf(compat::FindKey(msg, ASL_KEY_LEVEL)), "%s",
         text ? text->c_str() : "");
  closelog();
  errno = saved_errno;
  return 0;
}

}  // extern "C"
