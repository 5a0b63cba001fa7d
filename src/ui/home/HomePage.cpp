#include "HomePage.h"

HomePage::HomePage(AppViewModel &vm, HomeDesktop desktop, QObject *parent)
    : QObject(parent),
      m_vm(vm),
      m_record(vm, desktop.clipboard, std::move(desktop.askForAccessibility)),
      m_transcript(vm),
      m_summary(vm, desktop.urlOpener),
      m_queue(vm, desktop.urlOpener)
{
}
