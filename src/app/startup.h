#pragma once

#include "app/installerhandoff.h"
#include "app/lockfiletakeover.h"
#include "core/proxyconfig.h"
#include "core/secretstore.h"

#include <chrono>
#include <functional>

class QQmlApplicationEngine;

// What a caller may replace in start-up. The program passes defaults; tests
// pass hooks so that the whole program can be started offscreen and stopped.
struct StartupHooks
{
    // Called after the scene is built and the window shown, just before the
    // event loop runs. A test uses it to schedule its checks and the quit.
    std::function<void(QQmlApplicationEngine &)> beforeEventLoop;

    // Called once the engine is configured, just before the window is
    // loaded. A test uses it to follow what the engine reads.
    std::function<void(QQmlApplicationEngine &)> beforeLoad;

    // Called when a start that waits for the run before it to end shows the
    // window that says so. A test uses it to see what that window says.
    std::function<void(QQmlApplicationEngine &)> waitShown;

    // Replaces the system's proxy lookup (QNetworkProxyFactory::
    // systemProxyForQuery) for the one lookup of the run, so that a test can
    // play a slow or proxied system. Empty: ask the system.
    ProxyConfig::Lookup proxyLookup;

    // Replaces the operating system's credential store (tests use one in
    // memory). Empty: the platform's store.
    SecretStore::Factory secretStoreFactory;

    // Replaces how the profile lock asks the kernel about file locks.
    LockFileTakeover::KernelAccess lockKernelAccess;

    // Replaces the platform's installer hand-off of self-update.
    InstallerHandoff::Launcher installerLauncher;

    // How long a start waits for the program that holds its profile to end
    // its quit before it says so and ends. A healthy quit ends in seconds.
    std::chrono::milliseconds quitWaitLimit = std::chrono::minutes(1);
};

// The account server's base address when "server/url" is not set.
inline constexpr char defaultServerUrl[] = "https://vellora.orvane.app";

// Runs the whole program and returns its exit code. No argument is read;
// argc and argv only go to the application object.
int runVellora(int &argc, char **argv, const StartupHooks &hooks);
