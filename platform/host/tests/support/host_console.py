# Drives korvel-host through its console for the tests' python3 scripts:
# starts it with the given add-ons (and no others), says commands, waits for
# lines and ends it. Every line read is kept in `lines`.
import os, re, subprocess, time


class Console:
    def __init__(self, host, addons, extra=(), env=None, stderr=None):
        args = [host, "--console", "--no-addons"]
        for addon in addons:
            args += ["--addon", addon]
        args += list(extra)
        self.lines = []
        self.p = subprocess.Popen(args, stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=stderr or subprocess.DEVNULL,
                                  text=True, env=dict(os.environ, **(env or {})))

    @property
    def returncode(self):
        return self.p.returncode

    def say(self, line):
        self.p.stdin.write(line + "\n")
        self.p.stdin.flush()

    def wait_for(self, pattern):
        """The match of the first line that matches; the script ends when none comes."""
        deadline = time.time() + 60
        while time.time() < deadline:
            line = self.p.stdout.readline()
            if not line:
                break
            self.lines.append(line.rstrip("\n"))
            m = re.search(pattern, line)
            if m:
                return m
        raise SystemExit("no line matching " + pattern + "\n" + "\n".join(self.lines[-30:]))

    def run(self, command):
        """Says the command; the lines it wrote, up to a marker said after it."""
        self.marks = getattr(self, "marks", 0) + 1
        mark = "mark%d" % self.marks
        self.say(command)
        self.say(mark)
        out = []
        deadline = time.time() + 60
        while time.time() < deadline:
            line = self.p.stdout.readline()
            if not line:
                raise SystemExit("korvel-host ended during: " + command + "\n" + "\n".join(out))
            line = line.rstrip("\n")
            self.lines.append(line)
            if 'unknown command "%s"' % mark in line:
                return out
            out.append(line)
        raise SystemExit("no answer to: " + command + "\n" + "\n".join(out))

    def browser(self):
        """The local web API's port and access token, as the console's "browser" gives them.
        The browser host program says them on korvel-host's console socket as it starts:
        asked again while they have not come."""
        deadline = time.time() + 60
        while True:
            self.say("browser")
            m = self.wait_for(r"^(?:address http://127\.0\.0\.1:(\d+)/ token ([0-9a-zA-Z]{48})|"
                              r"the add-ons have handed nothing to the browser host program yet)$")
            if m.group(1):
                return int(m.group(1)), m.group(2)
            if time.time() > deadline:
                raise SystemExit("the console never showed an address\n" + "\n".join(self.lines[-30:]))
            time.sleep(0.05)

    def quit(self, timeout=60):
        """Ends the host; what it wrote after the last line waited for."""
        self.say("quit")
        self.p.stdin.close()
        rest = self.p.stdout.read()
        self.lines += rest.splitlines()
        self.p.wait(timeout=timeout)
        return rest

    def play(self, commands, timeout=120):
        """Says all the commands, then quit, and waits for the end; every line written."""
        out, _ = self.p.communicate("\n".join(list(commands) + ["quit"]) + "\n", timeout=timeout)
        self.lines += out.splitlines()
        return out.splitlines()
