#pragma once

#include "Accessibility.h"

#include <QHash>
#include <QJsonObject>
#include <QMutex>
#include <QThreadPool>

// An element of a fixed tree held in memory. Reads are safe from any thread.
class FakeElement : public AccessibleElement {
public:
    // `attributes` in the order `attributeNames()` gives them. Like AT-SPI, an element
    // without "AXTitle", "AXDescription" or "AXIdentifier" reads them as empty texts.
    explicit FakeElement(QList<std::pair<QString, AttributeValue>> attributes);

    // A tree from JSON: each object is an element whose keys are attribute names;
    // strings, Booleans and numbers are values of those kinds, an array is a list of
    // elements (so "AXChildren": [...] gives the children) and {"other": true} a value
    // that does not read as text. Keys come in alphabetical order.
    static std::shared_ptr<FakeElement> fromJson(const QJsonObject &object);

    std::optional<AttributeValue> attribute(const QString &name) const override;
    QStringList attributeNames() const override;
    void setAttribute(const QString &name, bool value) const override;

    // The names written through `setAttribute`, in order.
    QStringList writtenAttributes() const;

private:
    // Elements carry a handful of attributes: a scan beats hashing the name.
    QList<std::pair<QString, AttributeValue>> m_attributes;
    mutable QMutex m_writesLock;
    mutable QStringList m_written;
};

// Applications with fixed trees. Jobs run on a thread pool of its own, which waits for
// them as it is destroyed, as the real backend joins its thread.
class FakeAccessibility : public Accessibility {
public:
    bool isTrusted(bool prompt) override;
    ElementPtr application(qint64 pid) override;
    void post(std::function<void()> job) override;

    void setTrusted(bool trusted);
    void setApplication(qint64 pid, ElementPtr root);
    int promptCount() const;

protected:
    // For fakes derived from this one whose overrides the jobs call: their destructors
    // wait here, before their own members go.
    void waitForJobs() { m_jobs.waitForDone(); }

private:
    mutable QMutex m_lock;
    bool m_trusted = true;
    int m_prompts = 0;
    QHash<qint64, ElementPtr> m_applications;
    // Last, so that it is destroyed first, while the jobs may still read the members above.
    QThreadPool m_jobs;
};
