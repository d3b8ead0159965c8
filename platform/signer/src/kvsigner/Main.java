package kvsigner;

import com.google.gson.Gson;
import com.google.gson.GsonBuilder;

import java.io.File;
import java.io.FileDescriptor;
import java.io.FileOutputStream;
import java.io.PrintStream;
import java.nio.ByteBuffer;
import java.nio.channels.FileChannel;
import java.nio.channels.FileLock;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.StandardOpenOption;
import java.util.List;

// kvsigner <task file>: reads the encrypted task the framework wrote and runs
// it ("qrdetect" or "sign"), telling what happened in lines on its output.
//
// For tests, KVSIGNER_SCRIPT names a canned answer: the task is still read,
// then the file's first line "exit <code>" gives the exit code and the rest
// is written out byte for byte. Run n (counted in <script>.count) uses
// <script>.<n> when that exists; KVSIGNER_SCRIPT_TASK limits it to one task
// type. KVSIGNER_TASK_COPY receives the task text. Both only act in the
// scripted platform mode (KORVEL_PLATFORM=scripted) that tests run in.
public final class Main {
    // Font substitution says nothing about the document: kept quiet. Held
    // here, as the logging keeps its loggers only weakly.
    private static final java.util.logging.Logger FONT_LOG =
            java.util.logging.Logger.getLogger("org.apache.pdfbox.pdmodel.font");

    private Main() {
    }

    public static void main(String[] args) {
        System.setProperty("java.util.logging.SimpleFormatter.format", "[%4$s] %3$s %5$s%6$s%n");
        PrintStream out = new PrintStream(new FileOutputStream(FileDescriptor.out), true, StandardCharsets.UTF_8);
        System.setErr(out);
        FONT_LOG.setLevel(java.util.logging.Level.SEVERE);
        System.exit(run(args, out));
    }

    private static boolean scripted() {
        return "scripted".equals(System.getenv("KORVEL_PLATFORM"));
    }

    static int run(String[] args, PrintStream out) {
        if (args.length != 1) {
            out.println("An error occurred: usage: kvsigner <task file>");
            return 2;
        }
        Task task;
        try {
            byte[] pathBytes = TaskFile.rawLastArgument(args[0]);
            String json = TaskFile.read(Path.of(args[0]), pathBytes);
            String copy = scripted() ? System.getenv("KVSIGNER_TASK_COPY") : null;
            if (copy != null && !copy.isEmpty()) {
                Files.writeString(Path.of(copy), json, StandardCharsets.UTF_8);
            }
            task = new Gson().fromJson(json, Task.class);
            if (task == null || task.task == null) {
                throw new IllegalArgumentException("the task names no task type");
            }
        } catch (Exception e) {
            out.println("An error occurred: the task file cannot be read: " + e);
            return 1;
        }

        String script = scripted() ? System.getenv("KVSIGNER_SCRIPT") : null;
        String scriptTask = System.getenv("KVSIGNER_SCRIPT_TASK");
        boolean scripted = scriptTask == null || scriptTask.isEmpty() || scriptTask.equals(task.task);
        if (script != null && !script.isEmpty() && scripted) {
            return canned(script, out);
        }

        try {
            switch (task.task) {
                case "qrdetect":
                    return qrdetect(task, out);
                case "sign":
                    new Signer(task, out).run();
                    return 0;
                default:
                    out.println("An error occurred: unknown task " + task.task);
                    return 1;
            }
        } catch (Throwable e) {
            out.println("An error occurred: " + e);
            return 1;
        }
    }

    private static int qrdetect(Task task, PrintStream out) throws Exception {
        if (task.documents.isEmpty()) {
            out.println("An error occurred: the task lists no document");
            return 1;
        }
        Gson gson = new GsonBuilder().serializeSpecialFloatingPointValues().create();
        for (Task.Document d : task.documents) {
            List<QrDetect.ImageDataDump> found = QrDetect.detect(new File(Task.text(d.input)));
            out.println("QR Code detection results:");
            out.println(gson.toJson(found));
        }
        return 0;
    }

    private static int canned(String script, PrintStream out) {
        try {
            Path counter = Path.of(script + ".count");
            int runNumber;
            // Runs at the same time (analyses on a pool) count one after the other.
            try (FileChannel channel = FileChannel.open(counter, StandardOpenOption.CREATE, StandardOpenOption.READ,
                                                        StandardOpenOption.WRITE);
                 FileLock lock = channel.lock()) {
                ByteBuffer held = ByteBuffer.allocate(32);
                channel.read(held, 0);
                String text = new String(held.array(), 0, held.position(), StandardCharsets.UTF_8).trim();
                runNumber = text.isEmpty() ? 1 : Integer.parseInt(text) + 1;
                channel.truncate(0);
                channel.write(ByteBuffer.wrap(Integer.toString(runNumber).getBytes(StandardCharsets.UTF_8)), 0);
            }
            Path chosen = Path.of(script + "." + runNumber);
            byte[] bytes = Files.readAllBytes(Files.exists(chosen) ? chosen : Path.of(script));
            int eol = 0;
            while (eol < bytes.length && bytes[eol] != '\n') {
                eol++;
            }
            String first = new String(bytes, 0, eol, StandardCharsets.UTF_8).trim();
            int code = Integer.parseInt(first.replaceFirst("^exit\\s+", ""));
            int start = Math.min(eol + 1, bytes.length);
            // In small pieces, so the reader sees lines cut across its reads.
            for (int at = start; at < bytes.length; at += 700) {
                out.write(bytes, at, Math.min(700, bytes.length - at));
                out.flush();
            }
            return code;
        } catch (Exception e) {
            out.println("An error occurred: canned answer unreadable: " + e);
            return 1;
        }
    }
}
