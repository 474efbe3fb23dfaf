"""Faults around the spooler: locked tables, bursts, kills. Every test is bounded in time."""

import sqlite3
import time

NOTICES = ("Record not read", "Record Retrieval Error", "Record was not updated",
           "Record Was Not Updated", "File Access Error")


def test_a_writer_holding_the_table_for_five_seconds_only_delays_the_spooler(spooler):
    spooler.start()
    spooler.wait_read(spooler.insert("Other", "first"), timeout=10)
    db = sqlite3.connect(spooler.table, timeout=15, isolation_level=None)
    keys = []
    for i in range(10):
        keys.append(db.execute("INSERT INTO Request(TEMPLATE, METHOD) VALUES ('Other', ?)",
                               (f"M{i}",)).lastrowid)
    # The rows are visible; the next pass executes them and must wait to write their answers.
    db.execute("BEGIN EXCLUSIVE")
    db.execute("INSERT INTO Request(TEMPLATE, METHOD) VALUES ('Other', 'inside')")
    locked_at = time.monotonic()
    time.sleep(5)
    unread_while_locked = db.execute(
        "SELECT count(*) FROM Request WHERE READ = 0 AND METHOD LIKE 'M%'").fetchone()[0]
    db.execute("COMMIT")
    db.close()
    for key in keys:
        spooler.wait_read(key, timeout=15)
    assert unread_while_locked == 10
    assert time.monotonic() - locked_at >= 5
    with spooler.connect() as check:
        deadline = time.monotonic() + 5
        while check.execute("SELECT count(*) FROM Request WHERE READ = 0").fetchone()[0]:
            assert time.monotonic() < deadline
            time.sleep(0.1)
    assert spooler.stop() == 0
    err = spooler.stderr()
    assert not [n for n in NOTICES if n in err], err
