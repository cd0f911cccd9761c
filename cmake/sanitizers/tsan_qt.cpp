// Linked into every program of a ThreadSanitizer tree (KESTRO_SANITIZE=thread), nowhere else:
// what ThreadSanitizer cannot see of Qt, which is not instrumented, shown to it.
//
// 1. Child processes. QProcess starts a child with clone(CLONE_VM | CLONE_VFORK): the child runs
//    on the parent's memory, and ThreadSanitizer's state of the parent thread, until it execs.
//    ThreadSanitizer does not know, the child's calls into the C library change that state, and
//    the parent afterwards reports races on data it reads under a lock it holds. Such a clone is
//    made here as a plain fork(), which ThreadSanitizer follows; the child runs the same function
//    and the caller gets the same pid (and pid file descriptor).
//
// 2. The thread pool. Work handed to Qt's thread pool (QtConcurrent::run) and its result handed
//    back pass through locks inside Qt: ThreadSanitizer sees the caller write the work's
//    captures and the worker read them, then the worker write the result and the caller read
//    it, with nothing ordering them, and reports races that cannot happen. These definitions
//    stand in front of the few QFutureInterfaceBase functions both sides of every such hand-off
//    call, tell ThreadSanitizer the order they guarantee, and call Qt's own. The rest of the
//    pool's work stays checked.
//
//      caller                                     worker
//      reportStarted()        --- release --->    isCanceled()        (the work's captures)
//      waitForResult() ...    <--- release ---    reportFinished()    (the result)
//      derefT() of every copy ---- release ---->  the last derefT()   (frees the result)
//
//    Each hand-off has a key of its own in the future's shared state, and an acquire takes in
//    only the releases of its own hand-off: Qt orders a copy's end before the last copy's end,
//    not before what another copy is asked (isCanceled(), isFinished(), a wait), so a race
//    between the users of two copies of one future stays reported.
//
//    Functions started on a pool directly (QThreadPool::start, tryStart) are wrapped the same
//    way. What every piece of work on a pool did is seen by the caller of waitForDone() that
//    returns true.
//
// 3. Functions handed to Qt: queued calls (invokeMethod, QTimer::singleShot) travel to another
//    thread in an event, and connected functions are called, and finally destroyed, in whatever
//    thread Qt decides, all through Qt's locks. Each is wrapped: what the thread that handed it
//    over did before is seen when it runs, and what every run did is seen when it is destroyed.
//
// 4. X events. Qt's xcb plugin takes the X server's events from libxcb on a reader thread of its
//    own and hands them to the main thread through its own queue; a native event filter then
//    reads them there. Each event the reader takes is released on its address, and acquired
//    before a filter sees it.
//
// 5. A thread's end. QThread runs detached and QThread::wait() returns through Qt's own wait
//    condition, not a join: what the thread did looks unordered with what its waiter does next
//    (destroying the objects the thread used, say). Each thread started here releases its
//    QThread's address as it finishes, and a wait that saw it finish acquires it.
//
// 6. Qt D-Bus's own thread. It runs no code of ours but what Qt D-Bus calls of the objects
//    registered on a connection to look at them (moc's metaObject()): every call, signal and
//    reply it delivers is posted to its receiver's thread.
//    Those reads are ordered by the connection's lock, a futex ThreadSanitizer cannot see,
//    before the object is unregistered and freed. The thread's memory accesses are left
//    unchecked from its start to its end; its locks and hand-offs are still followed.

#include <QAbstractEventDispatcher>
#include <QFutureInterfaceBase>
#include <QMetaObject>
#include <QObject>
#include <QMutex>
#include <QTimer>
#include <QThread>
#include <QThreadPool>

#include <dlfcn.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdarg>
#include <cstddef>
#include <cstring>
#include <functional>
#include <memory>
#include <utility>

extern "C" void __tsan_acquire(void* address);
extern "C" void __tsan_release(void* address);
extern "C" void __tsan_ignore_thread_begin();
extern "C" void __tsan_ignore_thread_end();

// A vfork-like child (1. above) is made by fork(); every other clone is the C library's.
extern "C" int clone(int (*function)(void*), void* stack, int flags, void* argument, ...) {
  va_list more;
  va_start(more, argument);
  pid_t* parentTid = va_arg(more, pid_t*);
  void* tls = va_arg(more, void*);
  pid_t* childTid = va_arg(more, pid_t*);
  va_end(more);
  if ((flags & CLONE_VM) && (flags & CLONE_VFORK) && !(flags & CLONE_THREAD)) {
    const pid_t pid = fork();
    if (pid == 0) _exit(function(argument));
    if (pid < 0) return -1;
    if (flags & CLONE_PIDFD) *reinterpret_cast<int*>(parentTid) = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    return pid;
  }
  using Clone = int (*)(int (*)(void*), void*, int, void*, ...);
  static const Clone libcClone = reinterpret_cast<Clone>(dlsym(RTLD_NEXT, "clone"));
  return libcClone(function, stack, flags, argument, parentTid, tls, childTid);
}

namespace {

// Qt's own definition of `name`.
template <typename Function>
Function qt(const char* name) {
  void* symbol = dlvsym(RTLD_NEXT, name, "Qt_6");
  if (symbol == nullptr) symbol = dlsym(RTLD_NEXT, name);
  Function function = nullptr;
  static_assert(sizeof function == sizeof symbol);
  std::memcpy(&function, &symbol, sizeof function);
  return function;
}

// The hand-offs of one future (2. above), each keyed on a byte of the mutex every copy of the
// future shares. Not on its first byte: the mutex's own atomic word is a key ThreadSanitizer
// already uses for the lock taken in our code (QMutexLocker, inline), and a hand-off keyed there
// would be taken in by every lock of the mutex.
enum class HandOff { start = 1, result = 2, copies = 3 };

void* key(const QFutureInterfaceBase* future, HandOff handOff) {
  using Mutex = QMutex& (*)(const QFutureInterfaceBase*);
  static const Mutex mutex = qt<Mutex>("_ZNK20QFutureInterfaceBase5mutexEv");
  static_assert(sizeof(QMutex) > static_cast<std::size_t>(HandOff::copies));
  return reinterpret_cast<char*>(&mutex(future)) + static_cast<int>(handOff);
}

}  // namespace

void QFutureInterfaceBase::reportStarted() {
  using Function = void (*)(QFutureInterfaceBase*);
  static const Function qtReportStarted = qt<Function>("_ZN20QFutureInterfaceBase13reportStartedEv");
  __tsan_release(key(this, HandOff::start));
  qtReportStarted(this);
}

bool QFutureInterfaceBase::isCanceled() const {
  using Function = bool (*)(const QFutureInterfaceBase*);
  static const Function qtIsCanceled = qt<Function>("_ZNK20QFutureInterfaceBase10isCanceledEv");
  const bool canceled = qtIsCanceled(this);
  __tsan_acquire(key(this, HandOff::start));
  return canceled;
}

void QFutureInterfaceBase::reportFinished() {
  using Function = void (*)(QFutureInterfaceBase*);
  static const Function qtReportFinished = qt<Function>("_ZN20QFutureInterfaceBase14reportFinishedEv");
  using Pool = QThreadPool* (*)(const QFutureInterfaceBase*);
  static const Pool qtThreadPool = qt<Pool>("_ZNK20QFutureInterfaceBase10threadPoolEv");
  __tsan_release(key(this, HandOff::result));
  // Seen, too, by whoever waits for the pool to be done (below).
  if (QThreadPool* pool = qtThreadPool(this)) __tsan_release(pool);
  qtReportFinished(this);
}

bool QFutureInterfaceBase::derefT() const noexcept {
  using Function = bool (*)(const QFutureInterfaceBase*);
  static const Function qtDerefT = qt<Function>("_ZNK20QFutureInterfaceBase6derefTEv");
  void* copies = key(this, HandOff::copies);
  __tsan_release(copies);
  const bool held = qtDerefT(this);
  if (!held) __tsan_acquire(copies);
  return held;
}

bool QFutureInterfaceBase::isFinished() const {
  using Function = bool (*)(const QFutureInterfaceBase*);
  static const Function qtIsFinished = qt<Function>("_ZNK20QFutureInterfaceBase10isFinishedEv");
  const bool finished = qtIsFinished(this);
  if (finished) __tsan_acquire(key(this, HandOff::result));
  return finished;
}

void QFutureInterfaceBase::waitForResult(int index) {
  using Function = void (*)(QFutureInterfaceBase*, int);
  static const Function qtWaitForResult = qt<Function>("_ZN20QFutureInterfaceBase13waitForResultEi");
  qtWaitForResult(this, index);
  __tsan_acquire(key(this, HandOff::result));
}

void QFutureInterfaceBase::waitForFinished() {
  using Function = void (*)(QFutureInterfaceBase*);
  static const Function qtWaitForFinished = qt<Function>("_ZN20QFutureInterfaceBase15waitForFinishedEv");
  qtWaitForFinished(this);
  __tsan_acquire(key(this, HandOff::result));
}

namespace {

// A function started on a pool, run after what its starter did and before what waitForDone()'s
// caller does next. Qt keeps only a pointer to it (stored inside the std::function Qt copies,
// which ThreadSanitizer does not follow), so the worker reads nothing of the starter's before it
// has taken on the starter's state.
struct PoolWork {
  QThreadPool* pool;
  std::function<void()> work;
};

std::function<void()> ordered(PoolWork* job) {
  __tsan_release(job);
  return [job] {
    __tsan_acquire(job);
    job->work();
    __tsan_release(job->pool);
    delete job;
  };
}

}  // namespace

void QThreadPool::start(std::function<void()> functionToRun, int priority) {
  using Function = void (*)(QThreadPool*, std::function<void()>, int);
  static const Function qtStart = qt<Function>("_ZN11QThreadPool5startESt8functionIFvvEEi");
  qtStart(this, ordered(new PoolWork{this, std::move(functionToRun)}), priority);
}

bool QThreadPool::tryStart(std::function<void()> functionToRun) {
  using Function = bool (*)(QThreadPool*, std::function<void()>);
  static const Function qtTryStart = qt<Function>("_ZN11QThreadPool8tryStartESt8functionIFvvEE");
  auto* job = new PoolWork{this, std::move(functionToRun)};
  const bool started = qtTryStart(this, ordered(job));
  if (!started) delete job;
  return started;
}

bool QThreadPool::waitForDone(int msecs) {
  using Function = bool (*)(QThreadPool*, int);
  static const Function qtWaitForDone = qt<Function>("_ZN11QThreadPool11waitForDoneEi");
  const bool done = qtWaitForDone(this, msecs);
  if (done) __tsan_acquire(this);
  return done;
}

namespace {

// A function handed to Qt (3. above).
class Ordered final : public QtPrivate::QSlotObjectBase {
 public:
  explicit Ordered(QtPrivate::QSlotObjectBase* inner) : QSlotObjectBase(&impl), inner_(inner) { __tsan_release(this); }

 private:
  static void impl(int which, QSlotObjectBase* self, QObject* receiver, void** arguments, bool* answer) {
    __tsan_acquire(self);
    auto* ordered = static_cast<Ordered*>(self);
    switch (which) {
      case Destroy:
        ordered->inner_->destroyIfLastRef();
        delete ordered;
        break;
      case Call:
        ordered->inner_->call(receiver, arguments);
        __tsan_release(self);
        break;
      case Compare:
        if (answer) *answer = ordered->inner_->compare(arguments);
        break;
      default:
        break;
    }
  }
  QtPrivate::QSlotObjectBase* inner_;
};

QtPrivate::QSlotObjectBase* ordered(QtPrivate::QSlotObjectBase* slot) {
  return slot == nullptr ? nullptr : new Ordered(slot);
}

}  // namespace

bool QMetaObject::invokeMethodImpl(QObject* object, QtPrivate::QSlotObjectBase* slot, Qt::ConnectionType type,
                                   void* answer) {
  using Function = bool (*)(QObject*, QtPrivate::QSlotObjectBase*, Qt::ConnectionType, void*);
  static const Function qtInvokeMethodImpl =
      qt<Function>("_ZN11QMetaObject16invokeMethodImplEP7QObjectPN9QtPrivate15QSlotObjectBaseEN2Qt14ConnectionTypeEPv");
  return qtInvokeMethodImpl(object, ordered(slot), type, answer);
}

void QTimer::singleShotImpl(int msec, Qt::TimerType timerType, const QObject* receiver,
                            QtPrivate::QSlotObjectBase* slot) {
  using Function = void (*)(int, Qt::TimerType, const QObject*, QtPrivate::QSlotObjectBase*);
  static const Function qtSingleShotImpl =
      qt<Function>("_ZN6QTimer14singleShotImplEiN2Qt9TimerTypeEPK7QObjectPN9QtPrivate15QSlotObjectBaseE");
  qtSingleShotImpl(msec, timerType, receiver, ordered(slot));
}

QMetaObject::Connection QObject::connectImpl(const QObject* sender, void** signal, const QObject* receiver,
                                             void** slotPointer, QtPrivate::QSlotObjectBase* slot,
                                             Qt::ConnectionType type, const int* types,
                                             const QMetaObject* senderMetaObject) {
  using Function = QMetaObject::Connection (*)(const QObject*, void**, const QObject*, void**,
                                               QtPrivate::QSlotObjectBase*, Qt::ConnectionType, const int*,
                                               const QMetaObject*);
  static const Function qtConnectImpl = qt<Function>(
      "_ZN7QObject11connectImplEPKS_PPvS1_S3_PN9QtPrivate15QSlotObjectBaseEN2Qt14ConnectionTypeEPKiPK11QMetaObject");
  return qtConnectImpl(sender, signal, receiver, slotPointer, ordered(slot), type, types, senderMetaObject);
}

// An X event taken from libxcb (4. above), released for whoever reads it next.
namespace {
using TakeEvent = void* (*)(void*);
void* released(void* event) {
  if (event != nullptr) __tsan_release(event);
  return event;
}
}  // namespace

extern "C" void* xcb_wait_for_event(void* connection) {
  static const TakeEvent libxcbWaitForEvent = reinterpret_cast<TakeEvent>(dlsym(RTLD_NEXT, "xcb_wait_for_event"));
  return released(libxcbWaitForEvent(connection));
}

extern "C" void* xcb_poll_for_queued_event(void* connection) {
  static const TakeEvent libxcbPollForQueuedEvent =
      reinterpret_cast<TakeEvent>(dlsym(RTLD_NEXT, "xcb_poll_for_queued_event"));
  return released(libxcbPollForQueuedEvent(connection));
}

bool QAbstractEventDispatcher::filterNativeEvent(const QByteArray& eventType, void* message, qintptr* result) {
  using Function = bool (*)(QAbstractEventDispatcher*, const QByteArray&, void*, qintptr*);
  static const Function qtFilterNativeEvent =
      qt<Function>("_ZN24QAbstractEventDispatcher17filterNativeEventERK10QByteArrayPvPx");
  if (message != nullptr) __tsan_acquire(message);
  return qtFilterNativeEvent(this, eventType, message, result);
}

// A thread's end (5. above). Qt's signal, meta-object and connection are found at run time, as
// everything else here.
namespace {

class ThreadEnd final : public QtPrivate::QSlotObjectBase {
 public:
  explicit ThreadEnd(void* thread) : QSlotObjectBase(&impl), thread_(thread) {}

 private:
  static void impl(int which, QSlotObjectBase* self, QObject*, void**, bool*) {
    auto* end = static_cast<ThreadEnd*>(self);
    if (which == Destroy) delete end;
    if (which == Call) __tsan_release(end->thread_);
  }
  void* thread_;
};

// Qt D-Bus's thread (6. above): its accesses are ignored from its start to its end (a thread
// must not end with them ignored).
class AccessesIgnored final : public QtPrivate::QSlotObjectBase {
 public:
  explicit AccessesIgnored(bool from) : QSlotObjectBase(&impl), from_(from) {}

 private:
  static void impl(int which, QSlotObjectBase* self, QObject*, void**, bool*) {
    auto* ignored = static_cast<AccessesIgnored*>(self);
    if (which == Destroy) delete ignored;
    if (which == Call) ignored->from_ ? __tsan_ignore_thread_begin() : __tsan_ignore_thread_end();
  }
  bool from_;
};

bool isQtDBusThread(const QThread* thread) {
  using ClassName = const char* (*)(const QMetaObject*);
  static const ClassName qtClassName = qt<ClassName>("_ZNK11QMetaObject9classNameEv");
  return std::strcmp(qtClassName(thread->metaObject()), "QDBusConnectionManager") == 0;
}

// QMetaObject::Connection, returned as a class (through memory), ended by Qt's destructor.
struct RawConnection {
  void* d = nullptr;
  ~RawConnection() {
    using Destroy = void (*)(RawConnection*);
    static const Destroy qtDestroy = qt<Destroy>("_ZN11QMetaObject10ConnectionD1Ev");
    qtDestroy(this);
  }
};

}  // namespace

void QThread::start(Priority priority) {
  using Start = void (*)(QThread*, Priority);
  static const Start qtStart = qt<Start>("_ZN7QThread5startENS_8PriorityE");
  using Connect = RawConnection (*)(const QObject*, void**, const QObject*, void**, QtPrivate::QSlotObjectBase*,
                                    Qt::ConnectionType, const int*, const QMetaObject*);
  static const Connect qtConnectImpl = qt<Connect>(
      "_ZN7QObject11connectImplEPKS_PPvS1_S3_PN9QtPrivate15QSlotObjectBaseEN2Qt14ConnectionTypeEPKiPK11QMetaObject");
  static void* const finished = qt<void*>("_ZN7QThread8finishedENS_14QPrivateSignalE");
  static void* const started = qt<void*>("_ZN7QThread7startedENS_14QPrivateSignalE");
  static const auto* const metaObject = qt<const QMetaObject*>("_ZN7QThread16staticMetaObjectE");
  // A pointer to a non-virtual member function: its address, and no adjustment of `this`.
  struct Signal {
    void* function;
    std::ptrdiff_t adjustment;
  };
  Signal ended{finished, 0};
  // Emitted on the thread itself once its work is done, before a waiter is woken; a thread
  // started again is followed again (a second release is harmless).
  qtConnectImpl(this, reinterpret_cast<void**>(&ended), this, nullptr, new ThreadEnd(this), Qt::DirectConnection,
                nullptr, metaObject);
  // Emitted on the thread itself before it runs anything else.
  Signal began{started, 0};
  if (isQtDBusThread(this)) {
    qtConnectImpl(this, reinterpret_cast<void**>(&began), this, nullptr, new AccessesIgnored(true),
                  Qt::DirectConnection, nullptr, metaObject);
    qtConnectImpl(this, reinterpret_cast<void**>(&ended), this, nullptr, new AccessesIgnored(false),
                  Qt::DirectConnection, nullptr, metaObject);
  }
  qtStart(this, priority);
}

bool QThread::wait(QDeadlineTimer deadline) {
  using Wait = bool (*)(QThread*, QDeadlineTimer);
  static const Wait qtWait = qt<Wait>("_ZN7QThread4waitE14QDeadlineTimer");
  const bool finished = qtWait(this, deadline);
  if (finished) __tsan_acquire(this);
  return finished;
}
