// Thread ports, thread policies and information, and the macOS extras of
// the threads library.

#include <errno.h>
#include <pthread.h>
#include <string.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <unordered_map>

#include <mach/mach.h>

#include "compat/internal/ipc.h"
#include "compat/internal/transport.h"

namespace compat::internal {
namespace {

// Threads whose port was asked for, by their POSIX handle.
std::unordered_map<pthread_t, mach_port_name_t>& Threads()
    COMPAT_REQUIRES(g_ipc_lock) {
  // Heap-held and never freed, so a thread that ends while the process exits still finds the map.
  static auto* threads = new std::unordered_map<pthread_t, mach_port_name_t>();
  return *threads;
}

// Trivially destructible, so still readable while the thread's other
// thread-local objects are destroyed after ThreadExit below has run: the
// thread keeps its number to the end.
thread_local mach_port_name_t t_port_name = MACH_PORT_NULL;
// Made on the first mig_get_reply_port call and given up by ThreadEnded.
thread_local mach_port_name_t t_reply_port = MACH_PORT_NULL;
// Once true, SelfPortName and mig_get_reply_port create nothing more, as no hook would be left to
// clean it up.
thread_local bool t_exited = false;

// Drops the library's own hold on an ending thread's port, then its reply port. Either name may be
// MACH_PORT_NULL or already gone from the space, so each is looked up before use.
void ThreadEnded(pthread_t self,
                 mach_port_name_t name,
                 mach_port_name_t reply_port) {
  // The reply port may be known in other processes.
  transport::AfterUnlock after;
  // Declared after `after`, so it is released first: the flush in AfterUnlock's destructor may
  // take g_ipc_lock itself.
  MutexLock lock(g_ipc_lock);
  Space& space = Space::Get();
  // The system may reuse a pthread_t; a stale entry would hand a new thread this one's port.
  Threads().erase(self);
  if (Entry* entry = space.Find(name); entry && entry->port) {
    // A copy of its own, because the entry may go in the calls below while `alive` is still to be
    // written.
    std::shared_ptr<Port> port = entry->port;
    // The threads library's own reference goes with the thread; references
    // others took through mach_thread_self become a dead name.
    if (entry->send)
      --entry->send;
    // With one mach_thread_self reference outstanding the count goes from 2 to 1 and the port is
    // killed, leaving a dead name. With none it goes from 1 to 0 and the name is only tidied.
    if (entry->send)
      space.KillPort(port);
    else
      space.Tidy(name);
    // Covers the Tidy path too: ThreadPortForName refuses a port that is not alive.
    port->alive = false;
  }
  if (reply_port != MACH_PORT_NULL) {
    // The program may have given up the receive right since, so the port is killed only if this
    // name still holds it.
    if (Entry* entry = space.Find(reply_port); entry && entry->receive)
      space.KillPort(std::shared_ptr<Port>(entry->port));
    space.Tidy(reply_port);
  }
}

struct ThreadExit {
  ~ThreadExit() {
    // Set first, so that thread-local destructors running later get the old names back instead of
    // registering the thread again.
    t_exited = true;
    ThreadEnded(pthread_self(), t_port_name, t_reply_port);
  }
};

// Finds or makes the port for a thread. The map is keyed by handle, so a thread and others asking
// about it get the same name, whoever asks first.
mach_port_name_t Register(pthread_t thread, bool self)
    COMPAT_REQUIRES(g_ipc_lock) {
  auto& threads = Threads();
  auto it = threads.find(thread);
  if (it != threads.end())
    return it->second;
  Entry entry;
  entry.port = std::make_shared<Port>(Port::Kind::kThread);
  entry.port->thread = thread;
  // gettid answers for the caller alone, so the tid is recorded only when a thread registers
  // itself.
  if (self)
    entry.port->tid = gettid();
  // This one reference is the library's own, which ThreadEnded takes back.
  entry.send = 1;
  mach_port_name_t name = Space::Get().Insert(std::move(entry));
  threads[thread] = name;
  return name;
}

mach_port_name_t SelfPortName() {
  // Thread-local, so repeated calls take no lock. After the exit hook has run, the last name is
  // returned, even if it is null.
  if (t_port_name != MACH_PORT_NULL || t_exited)
    return t_port_name;
  {
    MutexLock lock(g_ipc_lock);
    t_port_name = Register(pthread_self(), true);
  }
  // Built when a thread first gets here, and destroyed at its end. It reads the names only then,
  // so after a fork the same hook serves the child's new port.
  thread_local ThreadExit exit_hook;
  (void)exit_hook;
  return t_port_name;
}

}  // namespace

// Runs in a forked child with g_ipc_lock held. Only the forking thread exists there, so clearing
// its own thread-locals is enough; its next request registers a fresh port.
void ForgetThreadsAfterFork() {
  Threads().clear();
  t_port_name = MACH_PORT_NULL;
  t_reply_port = MACH_PORT_NULL;
}

// Callers here hold g_ipc_lock. Unknown names, other kinds of port and ended threads all give
// null.
std::shared_ptr<Port> ThreadPortForName(mach_port_name_t name) {
  Entry* entry = Space::Get().Find(name);
  if (!entry || !entry->port || entry->port->kind != Port::Kind::kThread ||
      !entry->port->alive)
    return nullptr;
  return entry->port;
}

}  // namespace compat::internal

using compat::internal::g_ipc_lock;
using compat::internal::MutexLock;
using compat::internal::Port;
using compat::internal::Space;

namespace {

// `count` is in integer_t units and must equal the size of `defaults`: thread_policy_get copies
// all the defaults but reports `count`.
struct PolicyShape {
  thread_policy_flavor_t flavor;
  mach_msg_type_number_t count;
  std::vector<integer_t> defaults;
};

// The policies a thread can be given, with the values a thread has before
// anyone set them.
const PolicyShape* FindPolicy(thread_policy_flavor_t flavor) {
  static const PolicyShape kPolicies[] = {
      {THREAD_EXTENDED_POLICY, THREAD_EXTENDED_POLICY_COUNT, {TRUE}},
      {THREAD_TIME_CONSTRAINT_POLICY,
       THREAD_TIME_CONSTRAINT_POLICY_COUNT,
       {0, 0, 0, TRUE}},
      {THREAD_PRECEDENCE_POLICY, THREAD_PRECEDENCE_POLICY_COUNT, {0}},
      {THREAD_LATENCY_QOS_POLICY,
       THREAD_LATENCY_QOS_POLICY_COUNT,
       {LATENCY_QOS_TIER_UNSPECIFIED}},
  };
  for (const PolicyShape& shape : kPolicies) {
    if (shape.flavor == flavor)
      return &shape;
  }
  // Callers turn this into KERN_INVALID_ARGUMENT.
  return nullptr;
}

void ToTimeValue(const struct timeval& tv, time_value_t* out) {
  out->seconds = static_cast<integer_t>(tv.tv_sec);
  out->microseconds = static_cast<integer_t>(tv.tv_usec);
}

}  // namespace

extern "C" {

// Adds a send reference that the caller gives back with mach_port_deallocate. At
// MACH_PORT_UREFS_MAX the count stays put, and the name is still returned.
mach_port_t mach_thread_self(void) {
  // Comes before the lock below, since a first call takes g_ipc_lock itself.
  mach_port_name_t name = compat::internal::SelfPortName();
  MutexLock lock(g_ipc_lock);
  if (compat::internal::Entry* entry = Space::Get().Find(name);
      entry && entry->send && entry->send < MACH_PORT_UREFS_MAX)
    ++entry->send;
  return name;
}

// Adds no reference, unlike mach_thread_self. The caller's own handle goes through SelfPortName,
// which also caches the name and sets the exit hook.
mach_port_t pthread_mach_thread_np(pthread_t thread) {
  if (pthread_equal(thread, pthread_self()))
    return compat::internal::SelfPortName();
  MutexLock lock(g_ipc_lock);
  return compat::internal::Register(thread, false);
}

// One reply port per thread, reused by later calls. If allocation fails the result is
// MACH_PORT_NULL and the next call tries again.
mach_port_t mig_get_reply_port(void) {
  using compat::internal::t_reply_port;
  if (t_reply_port == MACH_PORT_NULL && !compat::internal::t_exited) {
    compat::internal::SelfPortName();  // Makes sure the exit hook is set.
    mach_port_name_t name;
    if (mach_port_allocate(mach_task_self(), MACH_PORT_RIGHT_RECEIVE, &name) ==
        KERN_SUCCESS)
      t_reply_port = name;
  }
  return t_reply_port;
}

// Records the values on the port for thread_policy_get; no scheduler call is made. A count above
// the flavor's is accepted, and the excess ignored.
kern_return_t thread_policy_set(thread_act_t thread,
                                thread_policy_flavor_t flavor,
                                thread_policy_t policy_info,
                                mach_msg_type_number_t count) {
  const PolicyShape* shape = FindPolicy(flavor);
  if (!shape || !policy_info || count < shape->count)
    return KERN_INVALID_ARGUMENT;
  if (flavor == THREAD_TIME_CONSTRAINT_POLICY) {
    auto* tc = reinterpret_cast<thread_time_constraint_policy_t>(policy_info);
    // Computation 90 with constraint 80 is refused; 50 with 80, or two equal values, pass.
    if (tc->computation > tc->constraint)
      return KERN_INVALID_ARGUMENT;
  }
  MutexLock lock(g_ipc_lock);
  std::shared_ptr<Port> port = compat::internal::ThreadPortForName(thread);
  if (!port)
    return KERN_INVALID_ARGUMENT;
  port->policies[static_cast<int>(flavor)].assign(policy_info,
                                                  policy_info + shape->count);
  return KERN_SUCCESS;
}

// `get_default` goes both ways: TRUE on entry asks for the defaults, and TRUE on return says they
// were given. `count` brings the room available and returns the number written.
kern_return_t thread_policy_get(thread_act_t thread,
                                thread_policy_flavor_t flavor,
                                thread_policy_t policy_info,
                                mach_msg_type_number_t* count,
                                boolean_t* get_default) {
  const PolicyShape* shape = FindPolicy(flavor);
  if (!shape || !policy_info || !count || !get_default || *count < shape->count)
    return KERN_INVALID_ARGUMENT;
  MutexLock lock(g_ipc_lock);
  std::shared_ptr<Port> port = compat::internal::ThreadPortForName(thread);
  if (!port)
    return KERN_INVALID_ARGUMENT;
  const std::vector<integer_t>* values = &shape->defaults;
  auto it = port->policies.find(static_cast<int>(flavor));
  if (!*get_default && it != port->policies.end())
    values = &it->second;
  else
    *get_default = TRUE;
  std::copy(values->begin(), values->end(), policy_info);
  *count = shape->count;
  return KERN_SUCCESS;
}

kern_return_t thread_info(thread_act_t thread,
                          thread_flavor_t flavor,
                          thread_info_t info_out,
                          mach_msg_type_number_t* count) {
  if (flavor != THREAD_BASIC_INFO || !info_out || !count ||
      *count < THREAD_BASIC_INFO_COUNT)
    return KERN_INVALID_ARGUMENT;
  // The calling thread's own port needs no look-up: its name is kept in
  // the thread, and the thread (which asks for its CPU time on every
  // traced event) must not queue on the process-wide lock for it.
  const bool self = thread != MACH_PORT_NULL &&
                    thread == compat::internal::t_port_name &&
                    !compat::internal::t_exited;
  pthread_t target = pthread_self();
  if (!self) {
    MutexLock lock(g_ipc_lock);
    std::shared_ptr<Port> port = compat::internal::ThreadPortForName(thread);
    if (!port)
      return KERN_INVALID_ARGUMENT;
    target = port->thread;
  }
  // Zeroed, so fields not filled in below read as 0.
  thread_basic_info_data_t info = {};
  info.run_state = TH_STATE_RUNNING;
  // A thread whose port was registered by another may not have cached its name yet. It takes the
  // locked path above but still gets split times here.
  if (self || pthread_equal(target, pthread_self())) {
    struct rusage usage;
    if (getrusage(RUSAGE_THREAD, &usage) != 0)
      return KERN_FAILURE;
    ToTimeValue(usage.ru_utime, &info.user_time);
    ToTimeValue(usage.ru_stime, &info.system_time);
  } else {
    // Linux splits user and system time only for the calling thread;
    // another thread's CPU time is reported whole, as user time.
    clockid_t clock;
    struct timespec ts;
    if (pthread_getcpuclockid(target, &clock) != 0 ||
        clock_gettime(clock, &ts) != 0)
      return KERN_FAILURE;
    info.user_time.seconds = static_cast<integer_t>(ts.tv_sec);
    info.user_time.microseconds = static_cast<integer_t>(ts.tv_nsec / 1000);
  }
  memcpy(info_out, &info, sizeof(info));
  *count = THREAD_BASIC_INFO_COUNT;
  return KERN_SUCCESS;
}

int compat_pthread_setname_self(const char* name) {
  // Linux keeps 15 bytes and a NUL; cut before a partial UTF-8 character.
  constexpr size_t kKernelNameMax = 15;
  char kernel_name[kKernelNameMax + 1];
  // Looking one byte past the limit tells a name of exactly 15 bytes from a longer one.
  size_t length = strnlen(name, kKernelNameMax + 1);
  if (length > kKernelNameMax) {
    length = kKernelNameMax;
    // name[length] is the first byte dropped; if it continues a character, the cut moves back.
    // With 14 letters and a two-byte character, byte 15 is a continuation and byte 14 a lead byte,
    // so 14 bytes stay.
    while (length > 0 &&
           (static_cast<unsigned char>(name[length]) & 0xC0) == 0x80)
      --length;
  }
  memcpy(kernel_name, name, length);
  kernel_name[length] = '\0';
  return pthread_setname_np(pthread_self(), kernel_name);
}

void* pthread_get_stackaddr_np(pthread_t thread) {
  pthread_attr_t attr;
  if (pthread_getattr_np(thread, &attr) != 0)
    return nullptr;
  void* base = nullptr;
  size_t size = 0;
  int rv = pthread_attr_getstack(&attr, &base, &size);
  // Destroyed before `rv` is tested, so both outcomes release it.
  pthread_attr_destroy(&attr);
  if (rv != 0)
    return nullptr;
  // macOS reports the stack's high end, while Linux gives the lowest address: base 0x1000 and size
  // 0x2000 return 0x3000.
  return static_cast<char*>(base) + size;
}

int pthread_cond_timedwait_relative_np(pthread_cond_t* cond,
                                       pthread_mutex_t* mutex,
                                       const struct timespec* reltime) {
  struct timespec deadline;
  // Monotonic, so setting the wall clock neither shortens nor stretches the wait.
  clock_gettime(CLOCK_MONOTONIC, &deadline);
  // With zero or negative time the deadline stays at now, and the wait times out unless woken
  // first.
  if (reltime->tv_sec > 0 || (reltime->tv_sec == 0 && reltime->tv_nsec > 0)) {
    // Half the 64-bit range leaves room to add the current time without overflow.
    constexpr time_t kMaxSeconds = 0x7fffffffffffffff / 2;
    deadline.tv_sec +=
        reltime->tv_sec < kMaxSeconds ? reltime->tv_sec : kMaxSeconds;
    deadline.tv_nsec += reltime->tv_nsec;
    // One carry suffices for normalized inputs: 0.7 s plus 0.5 s gives 1200000000 ns, which
    // becomes 200000000 ns and one more second.
    if (deadline.tv_nsec >= 1000000000) {
      deadline.tv_nsec -= 1000000000;
      ++deadline.tv_sec;
    }
  }
  return pthread_cond_clockwait(cond, mutex, CLOCK_MONOTONIC, &deadline);
}

}  // extern "C"
