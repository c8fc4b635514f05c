#!/usr/bin/python3
"""kvz-watch's web page in a real browser (headless Chromium driven by Selenium), inside the
lab's program namespace; run by watch_page_e2e.sh, which starts kvz-watch.

Checks, in this order: the listener answers /metrics at once while 300 clients hold connections
with unfinished requests, and the probe goes on at one echo a second while a hundred clients
ask for the page's data; the page loads without a console error and is drawn within 500 ms;
a 15 s cut shows in the outage list and the chart within 5 s of the recovery without a reload;
the CSV downloaded from the page equals kvz-report's for the same day.

usage: watch_page_browser.py URL WORK_DIR KVZ_REPORT
"""
import json
import os
import re
import socket
import subprocess
import sys
import threading
import time
import urllib.request

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By

url, work, report_program = sys.argv[1], sys.argv[2], sys.argv[3]
host, port = re.match(r"http://([^:/]+):(\d+)/", url).groups()
port = int(port)
failures = []


def fail(message):
    print("FAIL: " + message, file=sys.stderr)
    failures.append(message)


def note(message):
    print("-- " + message, flush=True)


def fetch(path, timeout=5):
    with urllib.request.urlopen(url.rstrip("/") + path, timeout=timeout) as answer:
        return answer.read()


def echoes_sent():
    text = fetch("/metrics").decode()
    match = re.search(r"^kvz_echo_requests_sent_total\{[^}]*\} (\S+)$", text, re.M)
    return float(match.group(1))


# The chart's pixels, read from a copy made for reading (reading the page's own canvas would
# make Chrome warn on the console about the test itself).
PIXELS = """
    const c = document.getElementById('chart');
    const copy = document.createElement('canvas');
    copy.width = c.width; copy.height = c.height;
    const g = copy.getContext('2d', { willReadFrequently: true });
    g.drawImage(c, 0, 0);
    const d = g.getImageData(0, 0, c.width, c.height).data;
"""


def draw_time(driver):
    """Loads the page and gives how long after the navigation began its chart was drawn."""
    driver.get(url)
    deadline = time.monotonic() + 10
    drawn = None
    while time.monotonic() < deadline and not drawn:
        drawn = driver.execute_script("return document.getElementById('chart').dataset.drawnAt")
        time.sleep(0.01)
    if not drawn:
        return None
    return float(drawn) - driver.execute_script("return performance.timeOrigin")


def mode(line):
    control = os.environ["KVZ_LAB_CONTROL"]
    with open(control + ".new", "w") as out:
        out.write(line + "\n")
    os.replace(control + ".new", control)


# ---- the listener under load ------------------------------------------------------------------
stalled = []
for _ in range(300):
    client = socket.create_connection((host, port))
    client.sendall(b"GET /api/state HTTP/1.1\r\nHost: x\r\nX-Slow: ")
    stalled.append(client)
started = time.monotonic()
sent_before = echoes_sent()
took = time.monotonic() - started
note("/metrics with 300 unfinished requests open: %.0f ms" % (took * 1000))
if took > 1:
    fail("/metrics took %.1f s with 300 stalled clients" % took)
time.sleep(3)
if echoes_sent() < sent_before + 2:
    fail("monitoring stalled while 300 clients held connections")
for client in stalled:
    client.close()

stop = threading.Event()
answered = [0]
errors = []


def hammer():
    now_ms = int(time.time() * 1000)
    paths = ["/api/state", "/api/minutes?from=%d&to=%d" % (now_ms - 86400000, now_ms),
             "/api/outages?from=%d&to=%d" % (now_ms - 86400000, now_ms), "/"]
    i = 0
    while not stop.is_set():
        try:
            fetch(paths[i % len(paths)], timeout=10)
            answered[0] += 1
        except Exception as error:  # noqa: BLE001 - every failure is reported
            errors.append(str(error))
        i += 1


workers = [threading.Thread(target=hammer) for _ in range(100)]
sent_before = echoes_sent()
started = time.monotonic()
for worker in workers:
    worker.start()
time.sleep(8)
sent_after = echoes_sent()
elapsed = time.monotonic() - started
stop.set()
for worker in workers:
    worker.join()
note("100 clients: %d answers in %.1f s, %d errors; echoes sent meanwhile: %d"
     % (answered[0], elapsed, len(errors), sent_after - sent_before))
if errors:
    fail("clients refused under load: %s" % errors[:3])
if abs((sent_after - sent_before) - elapsed) > 1.5:
    fail("the probe's pace changed under load: %d echoes in %.1f s" % (sent_after - sent_before, elapsed))

# ---- the page in Chromium ---------------------------------------------------------------------
downloads = os.path.join(work, "downloads")
os.makedirs(downloads, exist_ok=True)
options = webdriver.ChromeOptions()
options.binary_location = "/usr/bin/chromium"
for argument in ["--headless=new", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage",
                 "--no-first-run", "--disable-background-networking", "--disable-component-update",
                 "--disable-sync", "--disable-default-apps", "--disable-extensions",
                 "--metrics-recording-only", "--no-pings", "--window-size=1000,1200",
                 "--user-data-dir=" + os.path.join(work, "chromium-profile"),
                 # Nothing but the page's own address is ever looked up.
                 "--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE " + host]:
    options.add_argument(argument)
options.add_experimental_option("prefs", {"download.default_directory": downloads,
                                          "download.prompt_for_download": False})
options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
driver = webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)
try:
    # Drawn with its data, measured from the navigation's start by the page's own clock: the
    # first time in a browser that has just started (its renderer starting too), then as a
    # user opening it again finds it.
    first = draw_time(driver)
    again = draw_time(driver)
    if first is None or again is None:
        fail("the chart was never drawn")
    else:
        note("page drawn %.0f ms after the navigation began (%.0f ms in the browser's first "
             "seconds)" % (again, first))
        if again > 500:
            fail("page drawn in %.0f ms (over 500 ms)" % again)
    colour = driver.find_element(By.ID, "state").get_attribute("class")
    if "lime" not in colour:
        fail("the state box is not lime before the cut: %s" % colour)
    # The chart has ink: something besides the background was painted.
    ink = driver.execute_script(PIXELS + """
        let n = 0; for (let i = 3; i < d.length; i += 4) if (d[i] > 0) ++n; return n;""")
    if ink < 1000:
        fail("the chart is blank (%d painted pixels)" % ink)

    # ---- zoom and pan ----
    def shown_span():
        return driver.execute_script("""
            const drawn = document.getElementById('chart').dataset.drawnAt;
            return [drawn, document.getElementById('range').textContent];""")

    def after_redraw(action):
        before = shown_span()[0]
        action()
        deadline = time.monotonic() + 5
        while time.monotonic() < deadline and shown_span()[0] == before:
            time.sleep(0.05)
        return shown_span()[1]

    week = after_redraw(lambda: driver.find_element(By.CSS_SELECTOR, "[data-span='604800000']").click())
    earlier = after_redraw(lambda: driver.find_element(By.ID, "earlier").click())
    back = after_redraw(lambda: driver.find_element(By.CSS_SELECTOR, "[data-span='3600000']").click())
    note("7 jours: %s; earlier: %s; 1 h: %s" % (week, earlier, back))
    if week == earlier or not week or not earlier:
        fail("the view did not move: %r, %r" % (week, earlier))
    driver.find_element(By.ID, "now").click()

    # ---- a 15 s cut, seen without a reload ----
    driver.execute_script("window.kvzNotReloaded = true")
    mode("drop")
    time.sleep(15)
    mode("reply %s" % os.environ.get("KVZ_LAB_REPLY_DELAY_MS", "0"))
    recovered = time.monotonic()
    seen = None
    while time.monotonic() - recovered < 8:
        rows = driver.find_elements(By.CSS_SELECTOR, "#outage-rows tr")
        outages = int(driver.execute_script(
            "return Number(document.getElementById('chart').dataset.outages || 0)"))
        if rows and outages >= 1 and "lime" in driver.find_element(By.ID, "state").get_attribute("class"):
            seen = time.monotonic() - recovered
            break
        time.sleep(0.1)
    if seen is None:
        fail("the cut never showed in the list and the chart")
    else:
        note("cut in the list and the chart %.1f s after the recovery" % seen)
        if seen > 5:
            fail("the cut showed %.1f s after the recovery (over 5 s)" % seen)
        # Read in one go: the page redraws its list every few seconds, and a row found before a
        # redraw is no longer in the document after it.
        cells = driver.execute_script(
            "const row = document.querySelector('#outage-rows tr');"
            "return row ? Array.from(row.cells, cell => cell.innerText.trim()) : [];")
        note("outage row: %s" % " | ".join(cells))
        if len(cells) < 6 or cells[3] != "coupure" or not cells[4] or "s" not in cells[5]:
            fail("outage row without kind, cause or real bounds: %s" % cells)
    if not driver.execute_script("return window.kvzNotReloaded === true"):
        fail("the page was reloaded")
    red = driver.execute_script(PIXELS + """
        let n = 0; for (let i = 0; i < d.length; i += 4)
          if (d[i] > 200 && d[i + 1] < 180 && d[i + 2] < 180 && d[i + 3] > 0) ++n; return n;""")
    if red == 0:
        fail("no outage band on the chart")

    # ---- the CSV download against kvz-report's ----
    driver.find_element(By.ID, "download-csv").click()
    deadline = time.monotonic() + 10
    downloaded = []
    while time.monotonic() < deadline:
        downloaded = [name for name in os.listdir(downloads) if name.endswith(".csv")]
        if downloaded:
            break
        time.sleep(0.1)
    if not downloaded:
        fail("no CSV downloaded")
    else:
        day = time.strftime("%Y-%m-%d")
        expected = os.path.join(work, "expected.csv")
        subprocess.run([report_program, "--from", day, "--to", day, "--csv", expected],
                       cwd=work, check=True, stdout=subprocess.DEVNULL)
        with open(os.path.join(downloads, downloaded[0]), "rb") as got, open(expected, "rb") as want:
            got_bytes, want_bytes = got.read(), want.read()
        note("CSV %s: %d bytes" % (downloaded[0], len(got_bytes)))
        if got_bytes != want_bytes:
            fail("the page's CSV differs from kvz-report's:\n%r\n%r" % (got_bytes, want_bytes))
        if got_bytes.count(b"\r\n") < 2:
            fail("the CSV lacks the cut: %r" % got_bytes)

    # ---- on a phone's width: nothing wider than the screen but the outage table's own scroll ----
    driver.set_window_size(390, 844)
    time.sleep(0.5)
    overflow = driver.execute_script(
        "return document.documentElement.scrollWidth - document.documentElement.clientWidth")
    note("at a phone's width (390 px), the page overflows by %d px" % overflow)
    if overflow > 0:
        fail("the page is wider than a phone's screen by %d px" % overflow)

    problems = [entry for entry in driver.get_log("browser") if entry["level"] in ("SEVERE", "WARNING")]
    if problems:
        fail("console: %s" % json.dumps(problems, ensure_ascii=False))
finally:
    driver.quit()

sys.exit(1 if failures else 0)
