package kvsigner;

import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.security.GeneralSecurityException;
import java.security.MessageDigest;
import java.util.Arrays;

import javax.crypto.Cipher;
import javax.crypto.spec.IvParameterSpec;
import javax.crypto.spec.SecretKeySpec;

// Reads a task file: IV, then AES-128-CBC with PKCS#7 padding, keyed by the
// file's path as the caller passed it and the shared key text.
final class TaskFile {
    private static final int ROUNDS = 379;

    private TaskFile() {
    }

    static byte[] deriveKey(byte[] pathBytes) throws GeneralSecurityException {
        String text = KeyText.VALUE;
        byte[] input = Arrays.copyOf(pathBytes, pathBytes.length + text.length());
        for (int i = 0; i < text.length(); i++) {
            input[pathBytes.length + i] = (byte) (text.charAt(i) & 0xFF);
        }
        MessageDigest sha = MessageDigest.getInstance("SHA-256");
        byte[] hash = sha.digest(input);
        for (int round = 1; round < ROUNDS; round++) {
            hash = sha.digest(hash);
        }
        return Arrays.copyOf(hash, 16);
    }

    static String read(Path file, byte[] pathBytes) throws Exception {
        byte[] all = Files.readAllBytes(file);
        if (all.length < 32 || (all.length - 16) % 16 != 0) {
            throw new IllegalArgumentException("task file of " + all.length + " bytes is not an encrypted task");
        }
        Cipher cipher = Cipher.getInstance("AES/CBC/PKCS5Padding");
        cipher.init(Cipher.DECRYPT_MODE, new SecretKeySpec(deriveKey(pathBytes), "AES"),
                new IvParameterSpec(all, 0, 16));
        byte[] plain = cipher.doFinal(all, 16, all.length - 16);
        return new String(plain, StandardCharsets.UTF_8);
    }

    // The task path exactly as the caller passed it: the last argument of
    // this process, byte for byte (the launcher may decode it lossily).
    static byte[] rawLastArgument(String decoded) {
        try {
            byte[] cmdline = Files.readAllBytes(Path.of("/proc/self/cmdline"));
            int end = cmdline.length;
            while (end > 0 && cmdline[end - 1] == 0) {
                end--;
            }
            int start = end;
            while (start > 0 && cmdline[start - 1] != 0) {
                start--;
            }
            if (end > start) {
                return Arrays.copyOfRange(cmdline, start, end);
            }
        } catch (Exception e) {
            // Not Linux: the decoded text is all there is.
        }
        return decoded.getBytes(StandardCharsets.UTF_8);
    }
}
