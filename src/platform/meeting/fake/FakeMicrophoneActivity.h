#pragma once

#include "MicrophoneActivity.h"

// A microphone switched by hand; every switch sends `changed`.
class FakeMicrophoneActivity : public MicrophoneActivity {
    Q_OBJECT
public:
    using MicrophoneActivity::MicrophoneActivity;

    bool inUse() const override { return m_inUse; }

    void setInUse(bool inUse)
    {
        m_inUse = inUse;
        Q_EMIT changed();
    }

private:
    bool m_inUse = false;
};
