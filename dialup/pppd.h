#pragma once
// The dial-up service on pppd. A phonebook is a folder of peer files (one entry per regular
// file); a call is a pppd started with "call <entry> nodetach linkname <entry>", whose log
// lines become the step notifications; an established connection is a ppp-<entry>.pid file of
// the run folder naming a live pppd.

#include "dialup/dialupservice.h"

#include <QObject>
#include <QString>
#include <map>
#include <memory>
#include <sys/types.h>

namespace kivra::dialup {

class PppdDialUpService : public QObject, public DialUpService {
public:
    // `phoneBookFolder` is where pppd's "call" looks for entries; `runFolder` is where pppd
    // writes its pid files.
    explicit PppdDialUpService(QString program = QStringLiteral("/usr/sbin/pppd"),
                               QString phoneBookFolder = QStringLiteral("/etc/ppp/peers"),
                               QString runFolder = QStringLiteral("/run"),
                               QObject* parent = nullptr);
    // Leaves every pppd running: hanging up is asked for, never implied. A pppd still ending
    // after a hang-up is no longer watched: it is reaped when the program ends.
    ~PppdDialUpService() override;

    int EnumEntries(const QString& phoneBook, int room, QStringList& entries) override;
    int Dial(const QString& phoneBook, const DialParams& params, QObject* receiver,
             DialNotifier notify, RasConn& call) override;
    int HangUp(RasConn call) override;
    int GetConnectStatus(RasConn call, RasConnStatus& status) override;
    int EnumConnections(int room, QList<RasConnection>& connections) override;
    QString ErrorText(int code) const override;

    // The error code of a pppd that ended with `waitStatus` (as waitpid gives it); 0 when it
    // ended without an error: hung up by a signal or at the peer's request.
    static int ErrorFromWaitStatus(int waitStatus);
    // The error code of a pppd at `program` that could not be started: execve failed with
    // `execErrno`.
    static int ErrorFromExecFailure(int execErrno, const QString& program);
    // How long a hung-up pppd may take to run its ip-down and disconnect scripts before it is
    // killed.
    static constexpr int HangUpKillMs = 20000;
    void SetHangUpKillMs(int ms) { m_hangUpKillMs = ms; }

private:
    struct Call;

    void ReadOutput(RasConn handle, Call& call);
    void TakeLine(RasConn handle, Call& call, const QString& line);
    void Report(Call& call, RasConn handle, int state, int error);
    void Ended(RasConn handle);
    void WatchEnd(RasConn handle, Call& call);
    bool IsRunning(const Call& call) const;
    bool IsLivePppd(pid_t pid) const;
    RasConn HandleForPid(pid_t pid) const;

    QString m_program;
    QString m_phoneBookFolder;
    QString m_runFolder;
    int m_hangUpKillMs = HangUpKillMs;
    RasConn m_nextHandle = 1;
    std::map<RasConn, std::unique_ptr<Call>> m_calls;
};

} // namespace kivra::dialup
