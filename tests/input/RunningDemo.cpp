/*
 * Brackets the application's one initialisation with taking and then sharing the hierarchy caches;
 * the directory is never deleted, so the returned reference stays valid.
 */
#include "RunningDemo.h"

#include <gtest/gtest.h>

#include "app/Application.h"

TempWorkDir& startRunningDemo() {
    static TempWorkDir* workDir = nullptr;
    if (!workDir) {
        workDir = new TempWorkDir();
        workDir->takeSharedHierarchyCaches();
        testing::internal::CaptureStdout();  // the start-up's loading notices
        Application::instance()->init();
        testing::internal::GetCapturedStdout();
        workDir->shareHierarchyCaches();
    }
    return *workDir;
}
