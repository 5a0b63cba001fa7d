#include "FakeAccessibility.h"

#include <QJsonArray>
#include <QMutexLocker>
#include <QThreadPool>

FakeElement::FakeElement(QList<std::pair<QString, AttributeValue>> attributes) : m_attributes(std::move(attributes))
{
}

static AttributeValue valueFromJson(const QJsonValue &json)
{
    switch (json.type()) {
    case QJsonValue::String:
        return json.toString();
    case QJsonValue::Bool:
        return json.toBool();
    case QJsonValue::Double:
        return json.toDouble();
    case QJsonValue::Array: {
        ElementList elements;
        for (const QJsonValue &item : json.toArray())
            elements.append(FakeElement::fromJson(item.toObject()));
        return elements;
    }
    default:
        return OtherValue{};
    }
}

std::shared_ptr<FakeElement> FakeElement::fromJson(const QJsonObject &object)
{
    QList<std::pair<QString, AttributeValue>> attributes;
    for (auto it = object.begin(); it != object.end(); ++it)
        attributes.append({it.key(), valueFromJson(it.value())});
    return std::make_shared<FakeElement>(std::move(attributes));
}

std::optional<AttributeValue> FakeElement::attribute(const QString &name) const
{
    for (const auto &[key, value] : m_attributes)
        if (key == name)
            return value;
    // AT-SPI answers these for every element, with an empty text when they are unset.
    for (const char *alwaysAnswered : {"AXTitle", "AXDescription", "AXIdentifier"})
        if (name == QLatin1String(alwaysAnswered))
            return QString();
    return std::nullopt;
}

QStringList FakeElement::attributeNames() const
{
    QStringList names;
    names.reserve(m_attributes.size());
    for (const auto &attribute : m_attributes)
        names.append(attribute.first);
    return names;
}

void FakeElement::setAttribute(const QString &name, bool) const
{
    QMutexLocker locker(&m_writesLock);
    m_written.append(name);
}

QStringList FakeElement::writtenAttributes() const
{
    QMutexLocker locker(&m_writesLock);
    return m_written;
}

bool FakeAccessibility::isTrusted(bool prompt)
{
    QMutexLocker locker(&m_lock);
    if (prompt && !m_trusted)
        ++m_prompts;
    return m_trusted;
}

ElementPtr FakeAccessibility::application(qint64 pid)
{
    QMutexLocker locker(&m_lock);
    return m_applications.value(pid);
}

void FakeAccessibility::post(std::function<void()> job)
{
    m_jobs.start(std::move(job));
}

void FakeAccessibility::setTrusted(bool trusted)
{
    {
        QMutexLocker locker(&m_lock);
        if (m_trusted == trusted)
            return;
        m_trusted = trusted;
    }
    // As the desktop's accessibility bus announces a switch of its flag.
    Q_EMIT trustChanges().changed();
}

void FakeAccessibility::setApplication(qint64 pid, ElementPtr root)
{
    QMutexLocker locker(&m_lock);
    m_applications.insert(pid, std::move(root));
}

int FakeAccessibility::promptCount() const
{
    QMutexLocker locker(&m_lock);
    return m_prompts;
}
