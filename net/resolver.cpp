#include "net/resolver.h"

#include "net/unhandled.h"
#include "net/winsock.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <QThread>
#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <limits.h>
#include <memory>
#include <mutex>
#include <netdb.h>
#include <netinet/in.h>
#include <pthread.h>
#include <unistd.h>
#include <unordered_map>
#include <vector>

namespace kivra::net {

namespace {

constexpr std::size_t kInitialLookupBuffer = 8 * 1024;
constexpr std::size_t kLargestLookupBuffer = 1024 * 1024;
// A worker only runs the system resolver, whose buffers past a small first one are on the heap:
// a fraction of the default 8 MiB stack is plenty.
constexpr std::size_t kWorkerStackSize = 512 * 1024;

// The gethostby*_r() family is used rather than getaddrinfo(): getaddrinfo() reorders the
// addresses of a name by the destination-selection rules (reachability, prefix match), and the
// program must see them in the order the name's owner published them.
template <typename Call> SocketErrorCode LookupWithBuffer(Call call, HostEntry* entry) {
    std::vector<char> buffer(kInitialLookupBuffer);
    for (;;) {
        hostent host{};
        hostent* result = nullptr;
        int hostErrno = 0;
        const int rc = call(&host, buffer.data(), buffer.size(), &result, &hostErrno);
        if (rc == ERANGE && buffer.size() < kLargestLookupBuffer) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        if (result != nullptr) {
            if (result->h_addrtype != AF_INET || result->h_length != 4)
                return WSANO_DATA;
            HostEntry filled;
            filled.name = QString::fromUtf8(result->h_name ? result->h_name : "");
            for (char** alias = result->h_aliases; alias && *alias; ++alias)
                filled.aliases.append(QString::fromUtf8(*alias));
            for (char** address = result->h_addr_list; address && *address; ++address) {
                std::uint32_t value = 0;
                std::memcpy(&value, *address, sizeof value);
                filled.addresses.append(value);
            }
            if (entry)
                *entry = std::move(filled);
            return 0;
        }
        if (rc == ERANGE)
            return WSAENOBUFS;
        return WinsockErrorFromHostErrno(hostErrno, rc);
    }
}

// A name that cannot travel through the C resolver (empty, or with an embedded zero byte) is
// answered as unknown instead of being cut short at the zero.
bool NameFitsResolver(const QByteArray& name) {
    return !name.isEmpty() && !name.contains('\0');
}

SocketErrorCode LookupName(const QByteArray& name, HostEntry* entry) {
    if (!NameFitsResolver(name))
        return WSAHOST_NOT_FOUND;
    return LookupWithBuffer(
        [&](hostent* h, char* b, std::size_t n, hostent** r, int* he) {
            return gethostbyname2_r(name.constData(), AF_INET, h, b, n, r, he);
        },
        entry);
}

// --- asynchronous lookups -------------------------------------------------------------------

const QEvent::Type kLookupDoneEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

class Courier;

struct Task {
    LookupTask id = 0;
    bool hasContext = false;
    QPointer<QObject> context; // read only on the asking thread
    LookupDone done;
    Courier* courier = nullptr; // lives on the asking thread
    bool byAddress = false;
    QByteArray name;
    std::uint32_t address = 0;
    SocketErrorCode error = 0;
    HostEntry entry;
};

// Everything below is shared between the asking threads and the workers under one mutex. The
// registry is never destroyed: workers may still be inside a slow lookup while the process
// exits, and must find it intact.
class Registry {
public:
    static Registry& Instance() {
        static Registry* registry = new Registry;
        return *registry;
    }

    LookupTask Start(std::shared_ptr<Task> task);
    SocketErrorCode Cancel(LookupTask id);
    int Running();
    void Deliver(LookupTask id);
    void SetIdleTimeout(std::chrono::milliseconds timeout);
    int Workers();

private:
    bool StartWorker();
    void WorkerLoop();

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::unordered_map<LookupTask, std::shared_ptr<Task>> m_tasks;
    std::deque<std::shared_ptr<Task>> m_queue;
    std::uint32_t m_lastId = 0;
    int m_workers = 0;
    int m_idleWorkers = 0;
    int m_running = 0; // lookups inside the system resolver
    std::chrono::milliseconds m_idleTimeout = std::chrono::seconds(30);
    // Lookups mostly wait for a name server, so many run side by side: the ISP Tree's sweep
    // keeps 64 reverse lookups out at a time.
    static constexpr int kMaxWorkers = 64;
};

// Carries a finished task onto the thread that asked for it: the worker posts an event to it,
// and Qt runs the event on the courier's own thread.
class Courier : public QObject {
public:
    explicit Courier(LookupTask id) : m_id(id) {}

protected:
    bool event(QEvent* e) override {
        if (e->type() != kLookupDoneEvent)
            return QObject::event(e);
        // The event loop is not built to unwind; the components catch their handlers' errors,
        // and this catches whatever a `done` let through all the same.
        try {
            Registry::Instance().Deliver(m_id);
        } catch (...) {
            ReportUnhandledError();
        }
        return true;
    }

private:
    LookupTask m_id;
};

LookupTask Registry::Start(std::shared_ptr<Task> task) {
    std::lock_guard lock(m_mutex);
    do {
        ++m_lastId;
    } while (m_lastId == 0 || m_tasks.count(m_lastId) != 0);
    task->id = m_lastId;
    task->courier = new Courier(task->id);
    m_tasks.emplace(task->id, task);
    m_queue.push_back(task);
    // Queued tasks beyond the idle workers need a new worker: a worker already woken for an
    // earlier task still counts as idle until it has taken that task.
    if (m_queue.size() > static_cast<std::size_t>(m_idleWorkers) && m_workers < kMaxWorkers) {
        if (StartWorker()) {
            ++m_workers;
        } else if (m_workers == 0) {
            m_tasks.erase(task->id);
            m_queue.pop_back();
            delete task->courier;
            return 0;
        }
    }
    m_wake.notify_one(); // an idle worker, if any, takes it; a new one takes it when it starts
    return task->id;
}

SocketErrorCode Registry::Cancel(LookupTask id) {
    Courier* courier = nullptr;
    {
        std::lock_guard lock(m_mutex);
        auto it = m_tasks.find(id);
        if (id == 0 || it == m_tasks.end())
            return WSAEINVAL;
        courier = it->second->courier;
        m_tasks.erase(it);
    }
    // A result the worker already posted goes away with its courier.
    if (courier->thread() == QThread::currentThread())
        delete courier;
    else
        courier->deleteLater();
    return 0;
}

void Registry::Deliver(LookupTask id) {
    std::shared_ptr<Task> task;
    {
        std::lock_guard lock(m_mutex);
        auto it = m_tasks.find(id);
        if (it == m_tasks.end())
            return;
        task = it->second;
        m_tasks.erase(it);
    }
    task->courier->deleteLater();
    if (task->hasContext && task->context.isNull())
        return;
    if (task->done)
        task->done(task->id, task->error, task->entry);
}

int Registry::Running() {
    std::lock_guard lock(m_mutex);
    // A queued task is still to run; a worker takes it off the queue and counts it as running
    // under one lock, so no task is ever in neither.
    return static_cast<int>(m_queue.size()) + m_running;
}

bool Registry::StartWorker() {
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0)
        return false;
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    pthread_attr_setstacksize(&attributes, kWorkerStackSize);
    pthread_t thread;
    const int rc = pthread_create(
        &thread, &attributes,
        [](void* registry) -> void* {
            static_cast<Registry*>(registry)->WorkerLoop();
            return nullptr;
        },
        this);
    pthread_attr_destroy(&attributes);
    return rc == 0;
}

void Registry::SetIdleTimeout(std::chrono::milliseconds timeout) {
    std::lock_guard lock(m_mutex);
    m_idleTimeout = timeout;
    m_wake.notify_all();
}

int Registry::Workers() {
    std::lock_guard lock(m_mutex);
    return m_workers;
}

void Registry::WorkerLoop() {
    using Clock = std::chrono::steady_clock;
    std::unique_lock lock(m_mutex);
    for (;;) {
        ++m_idleWorkers;
        const Clock::time_point idleSince = Clock::now();
        while (m_queue.empty()) {
            // Retiring under the lock: Start sees one idle worker fewer before it counts on it.
            if (Clock::now() - idleSince >= m_idleTimeout) {
                --m_idleWorkers;
                --m_workers;
                return;
            }
            m_wake.wait_until(lock, idleSince + m_idleTimeout);
        }
        --m_idleWorkers;
        std::shared_ptr<Task> task = m_queue.front();
        m_queue.pop_front();
        if (m_tasks.count(task->id) == 0)
            continue; // cancelled before it started
        ++m_running;
        lock.unlock();

        HostEntry entry;
        const SocketErrorCode error =
            task->byAddress ? GetHostByAddr(task->address, &entry) : LookupName(task->name, &entry);

        lock.lock();
        --m_running;
        // Only a task still registered has a live courier; a cancelled one is dropped here.
        if (m_tasks.count(task->id) != 0) {
            task->error = error;
            task->entry = std::move(entry);
            QCoreApplication::postEvent(task->courier, new QEvent(kLookupDoneEvent));
        }
    }
}

LookupTask StartTask(std::shared_ptr<Task> task, QObject* context, LookupDone done) {
    task->hasContext = context != nullptr;
    task->context = context;
    task->done = std::move(done);
    return Registry::Instance().Start(std::move(task));
}

} // namespace

std::uint32_t InetAddr(const QString& text) {
    const QByteArray bytes = text.toUtf8();
    if (bytes.contains('\0'))
        return INADDR_NONE_NET;
    return ::inet_addr(bytes.constData());
}

QString InetNtoa(std::uint32_t address) {
    const auto* b = reinterpret_cast<const unsigned char*>(&address);
    return QStringLiteral("%1.%2.%3.%4").arg(b[0]).arg(b[1]).arg(b[2]).arg(b[3]);
}

SocketErrorCode GetHostByName(const QString& name, HostEntry* entry) {
    return LookupName(name.toUtf8(), entry);
}

SocketErrorCode GetHostByAddr(std::uint32_t address, HostEntry* entry) {
    in_addr in{};
    in.s_addr = address;
    return LookupWithBuffer(
        [&](hostent* h, char* b, std::size_t n, hostent** r, int* he) {
            return gethostbyaddr_r(&in, sizeof in, AF_INET, h, b, n, r, he);
        },
        entry);
}

QString GetHostName() {
    char name[HOST_NAME_MAX + 1] = {};
    if (::gethostname(name, sizeof name - 1) != 0)
        return {};
    return QString::fromUtf8(name);
}

LookupTask AsyncGetHostByName(const QString& name, QObject* context, LookupDone done) {
    auto task = std::make_shared<Task>();
    task->name = name.toUtf8();
    return StartTask(std::move(task), context, std::move(done));
}

LookupTask AsyncGetHostByAddr(std::uint32_t address, QObject* context, LookupDone done) {
    auto task = std::make_shared<Task>();
    task->byAddress = true;
    task->address = address;
    return StartTask(std::move(task), context, std::move(done));
}

SocketErrorCode CancelAsyncRequest(LookupTask task) {
    return Registry::Instance().Cancel(task);
}

int LookupsRunning() {
    return Registry::Instance().Running();
}

void SetIdleWorkerTimeout(std::chrono::milliseconds timeout) {
    Registry::Instance().SetIdleTimeout(timeout);
}

int ResolverWorkers() {
    return Registry::Instance().Workers();
}

} // namespace kivra::net
