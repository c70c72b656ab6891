"""Headless Chromium (Debian's chromium-headless-shell, which `make docs` installs) looking at the
built site through a local HTTP server, so that a page and the probe that inspects it share one
origin."""

import contextlib
import functools
import html
import http.server
import json
import re
import shutil
import subprocess
import threading
from urllib.parse import quote

CANDIDATES = ("chromium-headless-shell", "chromium", "chromium-browser")
FLAGS = ["--no-sandbox", "--disable-gpu", "--hide-scrollbars", "--no-first-run",
         "--disable-dev-shm-usage", "--virtual-time-budget=8000"]

# Loads the page in a frame as wide as the screenshots, waits for every image to load or fail, and
# writes what it found into the probe's own body, which --dump-dom prints.
PROBE = """<!doctype html><html><body><script>
const frame = document.createElement("iframe");
frame.style.width = "1280px"; frame.style.height = "1600px";
frame.onload = async () => {
  const doc = frame.contentDocument;
  const images = [...doc.images];
  await Promise.all(images.map(img => { img.loading = "eager"; return img.complete ? null :
    new Promise(done => { img.onload = img.onerror = done; }); }));
  const found = {text: doc.body.innerText.trim().length,
                 images: images.map(img => ({src: img.getAttribute("src"),
                                             width: img.naturalWidth, height: img.naturalHeight}))};
  const out = document.createElement("pre"); out.id = "probe";
  out.textContent = JSON.stringify(found); document.body.appendChild(out);
};
frame.src = %s;
document.body.appendChild(frame);
</script></body></html>"""


def executable():
    for name in CANDIDATES:
        found = shutil.which(name)
        if found:
            return found
    return None


class Handler(http.server.SimpleHTTPRequestHandler):
    def do_GET(self):
        if self.path.startswith("/__probe__/"):
            body = (PROBE % json.dumps("/" + self.path[len("/__probe__/"):])).encode()
            self.send_response(200)
            self.send_header("Content-Type", "text/html")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)
        else:
            super().do_GET()

    def log_message(self, *args):
        pass


@contextlib.contextmanager
def serve(folder):
    """The site in folder at http://127.0.0.1:<port>/ while the block runs."""
    server = http.server.ThreadingHTTPServer(
        ("127.0.0.1", 0), functools.partial(Handler, directory=str(folder)))
    thread = threading.Thread(target=server.serve_forever, daemon=True)
    thread.start()
    try:
        yield f"http://127.0.0.1:{server.server_address[1]}/"
    finally:
        server.shutdown()
        server.server_close()


def run(browser, *args):
    done = subprocess.run([browser, *FLAGS, *args], capture_output=True, text=True, timeout=120)
    assert done.returncode == 0, done.stderr[-2000:]
    return done.stdout


def screenshot(browser, url, path, size=(1280, 1600)):
    run(browser, f"--screenshot={path}", f"--window-size={size[0]},{size[1]}", url)


def probe(browser, base, page):
    """What the page shows once loaded: its text length, and each image's source and natural size
    (0 x 0 when it failed to load)."""
    dom = run(browser, "--dump-dom", f"{base}__probe__/{quote(page)}")
    found = re.search(r'<pre id="probe">(.*?)</pre>', dom, re.DOTALL)
    assert found, "the probe page reported nothing:\n" + dom[-2000:]
    return json.loads(html.unescape(found.group(1)))
