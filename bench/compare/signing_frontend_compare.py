#!/usr/bin/python3
"""The signing front end's overhead: analyses of a 1 MB PDF with a QR code
posted to "https://signing/analyze" (signing_frontend_bench_korvel: upload,
request folder, Analyze, JSON answer) against the same qrdetect task run with
"java -jar kvsigner.jar" directly. Prints both means and the ratio.
Usage: bench/compare/signing_frontend_compare.py [build dir] [rounds]"""
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))
from kvbench import skip  # noqa: E402

build = sys.argv[1] if len(sys.argv) > 1 else "build/bench"
rounds = sys.argv[2] if len(sys.argv) > 2 else "5"
ours = os.path.join(build, "bin", "signing_frontend_bench_korvel")
jar = os.path.join(build, "bin", "kvsigner.jar")
if not os.access(ours, os.X_OK) or not os.path.exists(jar):
    raise SystemExit("signing_frontend_compare: %s or kvsigner.jar is not built (make bench)" % ours)
try:
    from reportlab.pdfgen import canvas
    from reportlab.lib.pagesizes import A4
    from reportlab.graphics.barcode.qr import QrCodeWidget
    from reportlab.graphics.shapes import Drawing
    from reportlab.graphics import renderPDF
except ImportError:
    skip("signing_frontend_compare (all rows)", "python3-reportlab is not installed (scripts/install-deps)")
    sys.exit(0)

with tempfile.TemporaryDirectory() as root:
    # Noise does not compress: a JPEG of about 1 MB fills the page.
    noise = os.path.join(root, "noise.jpg")
    subprocess.run(["convert", "-size", "580x580", "xc:", "+noise", "Random", "-quality", "98", noise], check=True)
    pdf = os.path.join(root, "big.pdf")
    c = canvas.Canvas(pdf, pagesize=A4)
    c.drawImage(noise, 40, 200, 400, 400)
    w = QrCodeWidget("sign-here", barBorder=0)
    b = w.getBounds()
    d = Drawing(80, 80, transform=[80 / (b[2] - b[0]), 0, 0, 80 / (b[3] - b[1]), 0, 0])
    d.add(w)
    renderPDF.draw(d, c, 460, 80)
    c.showPage()
    c.save()
    size = os.path.getsize(pdf)
    env = dict(os.environ, KORVEL_ROOT=os.path.join(root, "korvel"))
    run = subprocess.run([ours, pdf, rounds], capture_output=True, text=True, env=env)
    if run.returncode != 0:
        print("signing_frontend_compare: the benchmark failed: " + run.stderr.strip())
        sys.exit(1)
    front, direct = (float(x) for x in run.stdout.split())
    print("analyze of a %.1f MB PDF: https://signing/ %.3f s   java -jar kvsigner.jar %.3f s   ratio front end/direct %.2f"
          % (size / 1e6, front, direct, front / direct))
