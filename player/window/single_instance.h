// One player per user: a second start asks the running one to come to the top and ends.
#pragma once

#include <QObject>
#include <QString>

class QLocalServer;

namespace player {

class SingleInstance : public QObject {
    Q_OBJECT
public:
    // name: the meeting point; empty = "qvlyplay-<user id>" in the user's runtime folder.
    explicit SingleInstance(QString name = {}, QObject *parent = nullptr);
    // True when no other player runs: this one then answers later starts. False when one
    // runs; it has been asked to come to the top.
    bool claim();

signals:
    void raiseRequested();

private:
    QString m_name;
    QLocalServer *m_server = nullptr;
};

} // namespace player
