#pragma once
// Records what a traceroute engine reports, in order, for the engine's tests and its network
// tests: every event as one line, the hop lines and who answered each probe.

#include "net/mstrace.h"

#include <QString>
#include <QStringList>
#include <functional>

namespace kivra::test {

struct TraceRecorder {
    void Attach(net::TMSTrace& trace) {
        engine = &trace;
        trace.OnTest = [this](QObject*) {
            events.append(QStringLiteral("test %1").arg(engine->ExpectedHops()));
            if (onTest)
                onTest();
        };
        trace.OnData = [this](QObject*, int status) {
            events.append(QStringLiteral("data %1").arg(status));
            hops.append(engine->HopText());
            hopIPs.append(engine->HopIP());
            if (onData)
                onData();
        };
        trace.OnError = [this](QObject*, int error, const QString& message) {
            events.append(QStringLiteral("error %1 ").arg(error) + message);
        };
        trace.OnFinished = [this](QObject*) {
            events.append(QStringLiteral("finished"));
            result = engine->ResultText();
            ++finished;
        };
    }
    bool Ended() const {
        return finished > 0 ||
               (!events.isEmpty() && events.last().startsWith(QStringLiteral("error")));
    }

    net::TMSTrace* engine = nullptr;
    QStringList events;
    QStringList hops;
    QStringList hopIPs;
    QString result;
    int finished = 0;
    std::function<void()> onTest;
    std::function<void()> onData;
};

} // namespace kivra::test
