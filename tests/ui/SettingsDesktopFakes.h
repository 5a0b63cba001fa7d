#pragma once

#include "AppEnvironment.h"
#include "FakeAccessibility.h"
#include "FakeDesktop.h"
#include "FakeRunningApps.h"
#include "SpeakerDetection.h"

// The desktop as the settings form and first-run setup see it, in memory: the file
// manager, the sound devices, the notification server and the accessibility tree.
struct SettingsDesktopFakes {
    FakeFileReveal reveal;
    FakeCaptureAvailability capture;
    FakeNotificationServer notifications;
    FakeRunningApps apps;
    FakeAccessibility accessibility;
    SpeakerDetection detection{apps, accessibility};

    // These fakes stand in the views' environment for the desktop's services.
    void standIn(AppEnvironment::Objects &objects)
    {
        objects.speakerDetection = &detection;
        objects.accessibility = &accessibility;
        objects.fileReveal = &reveal;
        objects.capture = &capture;
        objects.notifications = &notifications;
    }
};
