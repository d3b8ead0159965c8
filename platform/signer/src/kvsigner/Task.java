package kvsigner;

import java.util.ArrayList;
import java.util.List;

// The task document as the framework writes it (read with gson).
final class Task {
    String task;
    List<Document> documents = new ArrayList<>();
    String tempdir;
    String thumbprint;
    String tsa;
    String tsaUser;
    String tsaPass;
    String reason;
    String location;
    String contact;
    String image;
    boolean toIncludeSignature;

    static final class Rect {
        double x;
        double y;
        double width;
        double height;
    }

    static final class Document {
        String input;
        String output;
        int page;
        Rect rect = new Rect();
        int angle;
        String imageId;
    }

    static String text(String s) {
        return s == null ? "" : s;
    }
}
