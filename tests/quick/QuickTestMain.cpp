#include "QuickTestSetup.h"

#include <QtQuickTest>

QUICK_TEST_MAIN_WITH_SETUP(quorvella_views, QuickTestSetup)
