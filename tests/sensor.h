// A sensor on a pseudo-terminal for in-process tests: the test writes what the sensor sends.
#ifndef TREVANIX_TESTS_SENSOR_H
#define TREVANIX_TESTS_SENSOR_H

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <string>
#include <thread>

// Waits until fd has bytes to read, without taking them: a pseudo-terminal hands bytes over
// a moment after they are written.
inline void WaitReadable(int fd) {
    pollfd p = {fd, POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 2000), 1);
}

struct FakeSensor {
    int master = -1;
    int slave = -1;
    std::string path;

    FakeSensor() {
        EXPECT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
        path = ttyname(slave);
        // A program started by the test must not hold the sensor's end open.
        fcntl(master, F_SETFD, FD_CLOEXEC);
        fcntl(slave, F_SETFD, FD_CLOEXEC);
    }
    ~FakeSensor() {
        Stop();
        if (master >= 0) close(master);
        close(slave);
    }

    void Send(const std::string& bytes) {
        EXPECT_EQ(write(master, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }

    // Sends text again and again, every periodMs (0: without pause), until Stop.
    void Repeat(const std::string& text, int periodMs) {
        fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
        running = true;
        writer = std::thread([this, text, periodMs] {
            while (running) {
                pollfd p = {master, POLLOUT, 0};
                if (poll(&p, 1, 20) == 1 && write(master, text.data(), text.size()) < 0 &&
                    errno != EAGAIN)
                    break;
                if (periodMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(periodMs));
            }
        });
    }

    void Stop() {
        running = false;
        if (writer.joinable()) writer.join();
    }

    std::atomic<bool> running{false};
    std::thread writer;
};

#endif
