#pragma once

#include <QByteArray>

#include <sqlite3.h>

#include <atomic>
#include <cstring>

// Counts the steps of SQLite's machine on every connection opened while it
// lives, the program's own included, leaving out the integrity check, which
// reads the whole file by design: a count does not change with the
// machine's load, as a time would.
class StepCount
{
public:
    StepCount() { sqlite3_auto_extension(reinterpret_cast<void (*)()>(&StepCount::attach)); }
    ~StepCount() { sqlite3_cancel_auto_extension(reinterpret_cast<void (*)()>(&StepCount::attach)); }
    static qint64 take() { return steps().exchange(0); }

private:
    static int attach(sqlite3 *db, char **, const void *)
    {
        sqlite3_trace_v2(
            db, SQLITE_TRACE_STMT,
            [](unsigned, void *, void *, void *sql) {
                checking() = QByteArray(static_cast<const char *>(sql)).startsWith("PRAGMA quick_check");
                return 0;
            },
            nullptr);
        sqlite3_progress_handler(
            db, 1,
            [](void *) {
                if (!checking())
                    ++steps();
                return 0;
            },
            nullptr);
        return SQLITE_OK;
    }
    static std::atomic<qint64> &steps()
    {
        static std::atomic<qint64> n { 0 };
        return n;
    }
    static std::atomic<bool> &checking()
    {
        static std::atomic<bool> on { false };
        return on;
    }
};

// Counts the statements run on any connection opened while it lives whose
// text holds the given words.
class StatementCount
{
public:
    explicit StatementCount(const char *words)
    {
        wanted() = words;
        counted() = 0;
        sqlite3_auto_extension(reinterpret_cast<void (*)()>(&StatementCount::attach));
    }
    ~StatementCount() { sqlite3_cancel_auto_extension(reinterpret_cast<void (*)()>(&StatementCount::attach)); }
    int count() const { return counted().load(); }

private:
    static int attach(sqlite3 *db, char **, const void *)
    {
        sqlite3_trace_v2(
            db, SQLITE_TRACE_STMT,
            [](unsigned, void *, void *, void *sql) {
                if (std::strstr(static_cast<const char *>(sql), wanted()))
                    ++counted();
                return 0;
            },
            nullptr);
        return SQLITE_OK;
    }
    static const char *&wanted()
    {
        static const char *words = "";
        return words;
    }
    static std::atomic<int> &counted()
    {
        static std::atomic<int> n { 0 };
        return n;
    }
};
