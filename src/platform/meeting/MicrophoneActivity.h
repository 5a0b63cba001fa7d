#pragma once

#include <QObject>

// Whether any program is recording from the default microphone.
class MicrophoneActivity : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // True while at least one recording stream runs on the default input device; false
    // when there is no input device or the sound server cannot be reached. Main thread.
    virtual bool inUse() const = 0;

Q_SIGNALS:
    // The answer of `inUse()` may have changed.
    void changed();
};
