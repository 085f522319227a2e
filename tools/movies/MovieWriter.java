// Writes real movie files through Debian's FreeHEP library for the movie player's tests: its
// tag classes for hand-built timelines (uncompressed and compressed), and its Graphics2D export,
// which draws shapes and text into a compressed version-8 movie.
//
//   javac -cp <FreeHEP jars> -d <classes> tools/movies/MovieWriter.java
//   java -cp <classes>:<FreeHEP jars> MovieWriter <output folder>
//
// Files written: timeline.swf, timeline_compressed.swf, drawing.swf, places.swf, exported.swf,
// font.swf, text.swf, buttons.swf, morph.swf, edittext.swf, sounds.swf, bitmaps.swf when the folder holds a.png, b.png and c.png, and shapes.swf when it
// holds shapes.txt.

import java.awt.BasicStroke;
import java.awt.Color;
import java.awt.Dimension;
import java.awt.Font;
import java.awt.geom.AffineTransform;
import java.awt.geom.Ellipse2D;
import java.awt.geom.GeneralPath;
import java.awt.geom.Rectangle2D;
import java.awt.image.BufferedImage;
import java.io.ByteArrayOutputStream;
import java.io.File;
import java.io.FileOutputStream;
import java.io.IOException;
import java.io.OutputStream;
import java.nio.file.Files;
import java.util.Properties;
import java.util.Scanner;
import java.util.Vector;

import javax.imageio.ImageIO;

import org.freehep.graphicsio.swf.DefineBitsLossless;
import org.freehep.graphicsio.swf.DefineBitsLossless2;
import org.freehep.graphicsio.swf.DefineFont;
import org.freehep.graphicsio.swf.DefineEditText;
import org.freehep.graphicsio.swf.DefineFont2;
import org.freehep.graphicsio.swf.ControlTag;
import org.freehep.graphicsio.swf.DefineMorphShape;
import org.freehep.graphicsio.swf.LineStyle;
import org.freehep.graphicsio.swf.DefineShape;
import org.freehep.graphicsio.swf.FillStyle;
import org.freehep.graphicsio.swf.FillStyleArray;
import org.freehep.graphicsio.swf.LineStyleArray;
import org.freehep.graphicsio.swf.DefineText;
import org.freehep.graphicsio.swf.DefineSprite;
import org.freehep.graphicsio.swf.DoAction;
import org.freehep.graphicsio.swf.End;
import org.freehep.graphicsio.swf.ExportAssets;
import org.freehep.graphicsio.swf.FrameLabel;
import org.freehep.graphicsio.swf.PlaceObject;
import org.freehep.graphicsio.swf.PlaceObject2;
import org.freehep.graphicsio.swf.Protect;
import org.freehep.graphicsio.swf.RemoveObject;
import org.freehep.graphicsio.swf.RemoveObject2;
import org.freehep.graphicsio.swf.SWFAction;
import org.freehep.graphicsio.swf.SWFGraphics2D;
import org.freehep.graphicsio.swf.SWFInputStream;
import org.freehep.graphicsio.swf.SWFOutputStream;
import org.freehep.graphicsio.swf.SWFShape;
import org.freehep.graphicsio.swf.SWFTag;
import org.freehep.graphicsio.swf.SetBackgroundColor;
import org.freehep.graphicsio.swf.ShowFrame;
import org.freehep.graphicsio.swf.DefineSound;
import org.freehep.graphicsio.swf.DefineVideoStream;
import org.freehep.graphicsio.swf.SoundEnvelope;
import org.freehep.graphicsio.swf.SoundInfo;
import org.freehep.graphicsio.swf.SoundStreamBlock;
import org.freehep.graphicsio.swf.SoundStreamHead;
import org.freehep.graphicsio.swf.SoundStreamHead2;
import org.freehep.graphicsio.swf.StartSound;
import org.freehep.graphicsio.swf.VideoFrame;
import org.freehep.util.io.Action;
import org.freehep.util.io.TaggedInputStream;
import org.freehep.util.io.TaggedOutputStream;

public class MovieWriter {
    // Three frames: labels in the first two (one label given twice in other letter case),
    // a background colour, actions and a protect tag.
    static void writeTimeline(File file, boolean compressed) throws IOException {
        try (OutputStream out = new FileOutputStream(file)) {
            SWFOutputStream swf = new SWFOutputStream(out, 8, new Dimension(480, 320), 24.5f, compressed);
            swf.writeTag(new SetBackgroundColor(new Color(10, 20, 30)));
            swf.writeTag(new FrameLabel("intro"));
            Vector<Action> actions = new Vector<Action>();
            actions.add(new SWFAction.Stop());
            swf.writeTag(new DoAction(actions));
            swf.writeTag(new ShowFrame());
            swf.writeTag(new Protect());
            swf.writeTag(new FrameLabel("menu"));
            swf.writeTag(new ShowFrame());
            swf.writeTag(new FrameLabel("MENU"));
            swf.writeTag(new ShowFrame());
            swf.writeTag(new End());
            swf.close();
        }
    }

    // Three frames of placements: PlaceObject of character 7 at depth 3 and a named
    // PlaceObject2 of character 5 at depth 1; a PlaceObject2 with Move at depth 1 (FreeHEP
    // always gives it a character, 6: a replace) and RemoveObject of 7 at depth 3;
    // RemoveObject2 of depth 1. Positions are in pixels, written as twips.
    static void writePlaces(File file) throws IOException {
        try (OutputStream out = new FileOutputStream(file)) {
            SWFOutputStream swf = new SWFOutputStream(out, 8, new Dimension(480, 320), 24f, false);
            swf.writeTag(new PlaceObject(7, 3, AffineTransform.getTranslateInstance(1, 2)));
            swf.writeTag(new PlaceObject2(false, 1, 5, AffineTransform.getTranslateInstance(3, 4), null, 0, "panel", 0));
            swf.writeTag(new ShowFrame());
            swf.writeTag(new PlaceObject2(true, 1, 6, AffineTransform.getTranslateInstance(5, 6), null, 0, null, 0));
            swf.writeTag(new RemoveObject(3, 7));
            swf.writeTag(new ShowFrame());
            swf.writeTag(new RemoveObject2(1));
            swf.writeTag(new ShowFrame());
            swf.writeTag(new End());
            swf.close();
        }
    }

    static void writeDrawing(File file) throws IOException {
        try (OutputStream out = new FileOutputStream(file)) {
            SWFGraphics2D g = new SWFGraphics2D(out, new Dimension(320, 200));
            Properties properties = new Properties();
            properties.setProperty(SWFGraphics2D.BACKGROUND, "true");
            properties.setProperty(SWFGraphics2D.BACKGROUND_COLOR, "255, 255, 255");
            g.setProperties(properties);
            g.startExport();
            g.setColor(new Color(200, 40, 40));
            g.fill(new Rectangle2D.Double(10, 10, 120, 60));
            g.setColor(new Color(40, 40, 200, 128));
            g.setStroke(new BasicStroke(3));
            g.draw(new Ellipse2D.Double(150, 40, 100, 100));
            g.setFont(new Font("Serif", Font.PLAIN, 18));
            g.drawString("menu", 20, 150);
            g.endExport();
        }
    }

    // The folder's a.png and c.png as DefineBitsLossless (ids 1 and 3) and b.png as
    // DefineBitsLossless2 (id 2), through FreeHEP's own bitmap tags.
    static void writeBitmaps(File file, File folder) throws IOException {
        BufferedImage a = ImageIO.read(new File(folder, "a.png"));
        BufferedImage b = ImageIO.read(new File(folder, "b.png"));
        BufferedImage c = ImageIO.read(new File(folder, "c.png"));
        try (OutputStream out = new FileOutputStream(file)) {
            SWFOutputStream swf = new SWFOutputStream(out, 8, new Dimension(96, 64), 24f, false);
            swf.writeTag(new DefineBitsLossless(1, a, Color.WHITE));
            swf.writeTag(new DefineBitsLossless2(2, b, Color.WHITE));
            swf.writeTag(new DefineBitsLossless(3, c, Color.WHITE));
            swf.writeTag(new ShowFrame());
            swf.writeTag(new End());
            swf.close();
        }
    }

    // Paths drawn through FreeHEP's Graphics2D export onto a 160 x 120 movie, from shapes.txt:
    // "fill R G B A" or "stroke R G B A WIDTH" begins a path, then "M x y", "L x y",
    // "Q cx cy x y" and "Z" (pixels), and "end" fills it by the even-odd rule or strokes it
    // with butt ends.
    static void writeShapes(File file, File description) throws IOException {
        try (OutputStream out = new FileOutputStream(file);
             Scanner in = new Scanner(new String(Files.readAllBytes(description.toPath()), "UTF-8"))) {
            SWFGraphics2D g = new SWFGraphics2D(out, new Dimension(160, 120));
            Properties properties = new Properties();
            properties.setProperty(SWFGraphics2D.BACKGROUND, "false");
            g.setProperties(properties);
            g.startExport();
            GeneralPath path = null;
            boolean stroke = false;
            while (in.hasNext()) {
                String word = in.next();
                switch (word) {
                case "fill":
                case "stroke":
                    stroke = word.equals("stroke");
                    g.setColor(new Color(in.nextInt(), in.nextInt(), in.nextInt(), in.nextInt()));
                    if (stroke) g.setStroke(new BasicStroke(in.nextFloat(), BasicStroke.CAP_BUTT, BasicStroke.JOIN_MITER));
                    path = new GeneralPath(GeneralPath.WIND_EVEN_ODD);
                    break;
                case "M": path.moveTo(in.nextFloat(), in.nextFloat()); break;
                case "L": path.lineTo(in.nextFloat(), in.nextFloat()); break;
                case "Q": path.quadTo(in.nextFloat(), in.nextFloat(), in.nextFloat(), in.nextFloat()); break;
                case "Z": path.closePath(); break;
                case "end":
                    if (stroke) g.draw(path); else g.fill(path);
                    break;
                default: throw new IOException("shapes.txt: unknown word " + word);
                }
            }
            g.endExport();
        }
    }

    // An action of the given code and payload bytes: FreeHEP frames it (code, and a length for
    // codes from 0x80), and can build no pushed values itself.
    static class Raw extends Action {
        final byte[] payload;
        Raw(int code, byte[] payload) {
            super(code);
            this.payload = payload;
        }
        public Action read(int code, TaggedInputStream in, int length) { return this; }
        public void write(int code, TaggedOutputStream out) throws IOException { out.write(payload); }
        int size() { return 1 + (getCode() >= 0x80 ? 2 + payload.length : 0); }
    }

    // A script as a list of actions: pushes of strings and integers, plain actions and function
    // definitions whose bodies follow them.
    static class Script {
        final Vector<Action> actions = new Vector<Action>();
        int size = 0;
        Script add(Raw action) {
            actions.add(action);
            size += action.size();
            return this;
        }
        Script push(Object... values) {
            ByteArrayOutputStream bytes = new ByteArrayOutputStream();
            for (Object v : values) {
                if (v instanceof String) {
                    bytes.write(0);
                    bytes.writeBytes(((String) v).getBytes(java.nio.charset.StandardCharsets.UTF_8));
                    bytes.write(0);
                } else {
                    int n = (Integer) v;
                    bytes.write(7);
                    for (int i = 0; i < 4; ++i) bytes.write((n >> (8 * i)) & 0xFF);
                }
            }
            return add(new Raw(0x96, bytes.toByteArray()));
        }
        Script op(int code) { return add(new Raw(code, new byte[0])); }
        Script function(String name, Script body) {
            ByteArrayOutputStream bytes = new ByteArrayOutputStream();
            bytes.writeBytes(name.getBytes(java.nio.charset.StandardCharsets.UTF_8));
            bytes.write(0);
            bytes.write(0);   // no parameters
            bytes.write(0);
            bytes.write(body.size & 0xFF);
            bytes.write(body.size >> 8);
            add(new Raw(0x9B, bytes.toByteArray()));
            for (Action a : body.actions) add((Raw) a);
            return this;
        }
    }

    static final int GET_VARIABLE = 0x1C, GET_MEMBER = 0x4E, SET_MEMBER = 0x4F, CALL_METHOD = 0x52, TRACE = 0x26,
                     ADD2 = 0x47, RETURN = 0x3E;

    // A clip symbol (id 1, one frame) exported as "badge", and two frames of script. The first
    // defines the class Badge (its constructor sets this.made, its prototype's hello answers
    // "hello " and the clip's name), traces Object.registerClass("", Badge) and the same for the
    // export "missing"; the second traces b1.hello() and b1.made, for a clip b1 that the test
    // attaches in between. FreeHEP writes a length word before the export's name, so a reader
    // of the file format finds the empty name there: the script registers that.
    static void writeExported(File file) throws IOException {
        try (OutputStream out = new FileOutputStream(file)) {
            SWFOutputStream swf = new SWFOutputStream(out, 8, new Dimension(480, 320), 24f, false);
            Vector<SWFTag> clip = new Vector<SWFTag>();
            clip.add(new ShowFrame());
            clip.add(new End());
            swf.writeTag(new DefineSprite(1, 1, clip));
            swf.writeTag(new ExportAssets(new int[] {1}, new String[] {"badge"}));
            Script constructor = new Script().push("this").op(GET_VARIABLE).push("made", "yes").op(SET_MEMBER);
            Script hello = new Script().push("hello ", "this").op(GET_VARIABLE).push("_name").op(GET_MEMBER).op(ADD2)
                               .op(RETURN);
            Script first = new Script().function("Badge", constructor);
            first.push("Badge").op(GET_VARIABLE).push("prototype").op(GET_MEMBER).push("hello").function("", hello)
                .op(SET_MEMBER);
            for (String name : new String[] {"", "missing"}) {
                first.push("Badge").op(GET_VARIABLE).push(name, 2, "Object").op(GET_VARIABLE).push("registerClass")
                    .op(CALL_METHOD).op(TRACE);
            }
            swf.writeTag(new DoAction(first.actions));
            swf.writeTag(new ShowFrame());
            Script second = new Script().push(0, "b1").op(GET_VARIABLE).push("hello").op(CALL_METHOD).op(TRACE);
            second.push("b1").op(GET_VARIABLE).push("made").op(GET_MEMBER).op(TRACE);
            swf.writeTag(new DoAction(second.actions));
            swf.writeTag(new ShowFrame());
            swf.writeTag(new End());
            swf.close();
        }
    }

    // A closed square outline of the given side (twips), filled with fill style 1.
    static SWFShape square(int side) {
        Vector<SWFShape.Record> records = new Vector<SWFShape.Record>();
        records.add(new SWFShape.ShapeRecord(true, 0, 0, 0, 1, 0));
        records.add(new SWFShape.EdgeRecord(side, 0));
        records.add(new SWFShape.EdgeRecord(0, side));
        records.add(new SWFShape.EdgeRecord(-side, 0));
        records.add(new SWFShape.EdgeRecord(0, -side));
        return new SWFShape(records);
    }

    // FreeHEP's FrameLabel and PlaceObject2 write a name as Java's length-prefixed UTF, which no
    // reader of the format takes for the name. These two write it zero-ended, through FreeHEP's
    // tag framing and matrix writer.
    static class Label extends ControlTag {
        final String name;
        Label(String name) {
            super(43, 3);
            this.name = name;
        }
        public SWFTag read(int tagID, SWFInputStream in, int len) { return this; }
        public void write(int tagID, SWFOutputStream out) throws IOException {
            out.write(name.getBytes(java.nio.charset.StandardCharsets.UTF_8));
            out.write(0);
        }
    }

    static class NamedPlace extends ControlTag {
        final int depth, character;
        final AffineTransform matrix;
        final String name;
        NamedPlace(int depth, int character, AffineTransform matrix, String name) {
            super(26, 3);
            this.depth = depth;
            this.character = character;
            this.matrix = matrix;
            this.name = name;
        }
        public SWFTag read(int tagID, SWFInputStream in, int len) { return this; }
        public void write(int tagID, SWFOutputStream out) throws IOException {
            out.write(0x20 | 0x04 | 0x02);   // name, matrix, character
            out.write(depth & 0xFF);
            out.write(depth >> 8);
            out.write(character & 0xFF);
            out.write(character >> 8);
            out.writeMatrix(matrix);
            out.byteAlign();
            out.write(name.getBytes(java.nio.charset.StandardCharsets.UTF_8));
            out.write(0);
        }
    }

    // Two clips to tap on a 480 x 320 stage, each showing shape 1 (a 100-pixel square): btn_a
    // (symbol 2) at (50, 50) pixels stops on its first frame and has the frame labels "pressed"
    // (frame 1, where it stops) and "released" (frame 2, playing on to stop at frame 3); btn_b
    // (symbol 3) at (250, 50) has one frame and no labels.
    static void writeButtons(File file) throws IOException {
        try (OutputStream out = new FileOutputStream(file)) {
            SWFOutputStream swf = new SWFOutputStream(out, 8, new Dimension(480, 320), 24f, false);
            FillStyleArray fills = new FillStyleArray();
            fills.add(new FillStyle(new Color(220, 60, 40)));
            swf.writeTag(new DefineShape(1, new Rectangle2D.Double(0, 0, 2000, 2000), fills, new LineStyleArray(), square(2000)));
            Vector<Action> stop = new Vector<Action>();
            stop.add(new SWFAction.Stop());
            Vector<SWFTag> a = new Vector<SWFTag>();
            a.add(new PlaceObject(1, 1, new AffineTransform()));
            a.add(new DoAction(stop));
            a.add(new ShowFrame());
            a.add(new Label("pressed"));
            a.add(new DoAction(stop));
            a.add(new ShowFrame());
            a.add(new Label("released"));
            a.add(new ShowFrame());
            a.add(new DoAction(stop));
            a.add(new ShowFrame());
            a.add(new End());
            swf.writeTag(new DefineSprite(2, 4, a));
            Vector<SWFTag> b = new Vector<SWFTag>();
            b.add(new PlaceObject(1, 1, new AffineTransform()));
            b.add(new ShowFrame());
            b.add(new End());
            swf.writeTag(new DefineSprite(3, 1, b));
            swf.writeTag(new NamedPlace(1, 2, AffineTransform.getTranslateInstance(50, 50), "btn_a"));
            swf.writeTag(new NamedPlace(2, 3, AffineTransform.getTranslateInstance(250, 50), "btn_b"));
            swf.writeTag(new ShowFrame());
            swf.writeTag(new End());
            swf.close();
        }
    }

    // A morph shape on a 480 x 320 stage: DefineMorphShape 1 ("m" at (50, 200) pixels), a
    // 100-pixel square of red to a 150-pixel one of blue at (20, 20), its outline 1 to 5 pixels
    // wide. (FreeHEP's button tags are not used: its DefineButton records carry a colour
    // transform the format does not have, and its DefineButton2 records misplace the state
    // flags.)
    static void writeMorph(File file) throws IOException {
        try (OutputStream out = new FileOutputStream(file)) {
            SWFOutputStream swf = new SWFOutputStream(out, 8, new Dimension(480, 320), 24f, false);
            FillStyleArray morphFills = new FillStyleArray();
            morphFills.add(new FillStyle(new Color(220, 30, 30), new Color(30, 60, 230)));
            LineStyleArray morphLines = new LineStyleArray();
            morphLines.add(new LineStyle(20, 100, new Color(40, 220, 40), new Color(240, 240, 40)));
            Vector<SWFShape.Record> end = new Vector<SWFShape.Record>();
            end.add(new SWFShape.ShapeRecord(true, 400, 400, 0, 0, 0));
            end.add(new SWFShape.EdgeRecord(3000, 0));
            end.add(new SWFShape.EdgeRecord(0, 3000));
            end.add(new SWFShape.EdgeRecord(-3000, 0));
            end.add(new SWFShape.EdgeRecord(0, -3000));
            swf.writeTag(new DefineMorphShape(1, new Rectangle2D.Double(0, 0, 2000, 2000),
                                              new Rectangle2D.Double(400, 400, 3000, 3000), morphFills, morphLines,
                                              square(2000), new SWFShape(end)));
            swf.writeTag(new NamedPlace(1, 1, AffineTransform.getTranslateInstance(50, 200), "m"));
            swf.writeTag(new ShowFrame());
            swf.writeTag(new End());
            swf.close();
        }
    }

    // DefineFont2 id 1 "Boxes", bold: glyphs for 'A' (side 512) and 'B' (side 256) with layout
    // (ascent 900, descent 200, leading 30, advances 600 and 300) and one kerning pair
    // (A, B) of -40.
    static void writeFont(File file) throws IOException {
        try (OutputStream out = new FileOutputStream(file)) {
            SWFOutputStream swf = new SWFOutputStream(out, 8, new Dimension(100, 100), 24f, false);
            SWFShape[] shapes = {square(512), square(256)};
            int[] codes = {'A', 'B'};
            short[] advances = {600, 300};
            Rectangle2D[] bounds = {new Rectangle2D.Double(0, 0, 512, 512), new Rectangle2D.Double(0, 0, 256, 256)};
            DefineFont2.KerningRecord[] kerning = {new DefineFont2.KerningRecord('A', 'B', -40)};
            swf.writeTag(new DefineFont2(1, false, true, false, false, true, false, 0, "Boxes", shapes, codes, 900,
                                         200, 30, advances, bounds, kerning));
            swf.writeTag(new ShowFrame());
            swf.writeTag(new End());
            swf.close();
        }
    }

    // Static text: DefineFont2 id 1 (as in font.swf) and DefineFont id 3 with the same two
    // squares; DefineText id 2 of font 1 and id 4 of font 3, each with two records: font, red,
    // x 100, y 200, height 1024 with glyphs (0, 600) and (1, 300); then green, y 900 and no x
    // (FreeHEP leaves the x flag clear for an offset of 0) with glyph (0, 400).
    static void writeText(File file) throws IOException {
        try (OutputStream out = new FileOutputStream(file)) {
            SWFOutputStream swf = new SWFOutputStream(out, 8, new Dimension(100, 100), 24f, false);
            SWFShape[] shapes = {square(512), square(256)};
            int[] codes = {'A', 'B'};
            short[] advances = {600, 300};
            Rectangle2D[] bounds = {new Rectangle2D.Double(0, 0, 512, 512), new Rectangle2D.Double(0, 0, 256, 256)};
            swf.writeTag(new DefineFont2(1, false, true, false, false, true, false, 0, "Boxes", shapes, codes, 900,
                                         200, 30, advances, bounds, new DefineFont2.KerningRecord[0]));
            DefineFont outlines = new DefineFont(3);
            for (SWFShape shape : shapes) outlines.add(shape);
            swf.writeTag(outlines);
            int[][] texts = {{2, 1}, {4, 3}};
            for (int[] t : texts) {
                Vector<DefineText.Record> records = new Vector<DefineText.Record>();
                DefineText.RecordType1 first = new DefineText.RecordType1(t[1], new Color(255, 0, 0), 100, 200, 1024);
                first.add(new DefineText.GlyphEntry(0, 600));
                first.add(new DefineText.GlyphEntry(1, 300));
                records.add(first);
                DefineText.RecordType1 second = new DefineText.RecordType1(-1, new Color(0, 255, 0), 0, 900, 0);
                second.add(new DefineText.GlyphEntry(0, 400));
                records.add(second);
                swf.writeTag(new DefineText(t[0], new Rectangle2D.Double(0, 0, 100, 100), new AffineTransform(),
                                            records));
            }
            swf.writeTag(new ShowFrame());
            swf.writeTag(new End());
            swf.close();
        }
    }

    // FreeHEP's DefineEditText and video tags have no constructor that takes their fields: they
    // are set by name.
    static void set(Object tag, String field, Object value) throws IOException {
        try {
            java.lang.reflect.Field f = tag.getClass().getDeclaredField(field);
            f.setAccessible(true);
            f.set(tag, value);
        } catch (ReflectiveOperationException e) {
            throw new IOException(tag.getClass().getSimpleName() + "." + field + ": " + e);
        }
    }

    // A font of two squares (id 1) and an edit text (id 5) of it, every field FreeHEP writes
    // given: a 200 x 40 box, editable, multiline, word-wrapped, bordered, 12-pixel text in
    // (10, 20, 30, 255), at most 20 characters, centred, margins 4 and 6, indent 2, leading 3,
    // bound to "score", its initial text "<p>Score</p>"; placed as "field".
    static void writeEditText(File file) throws IOException {
        try (OutputStream out = new FileOutputStream(file)) {
            SWFOutputStream swf = new SWFOutputStream(out, 8, new Dimension(300, 100), 24f, false);
            SWFShape[] shapes = {square(512), square(256)};
            int[] codes = {'A', 'B'};
            short[] advances = {600, 300};
            Rectangle2D[] bounds = {new Rectangle2D.Double(0, 0, 512, 512), new Rectangle2D.Double(0, 0, 256, 256)};
            swf.writeTag(new DefineFont2(1, false, true, false, false, true, false, 0, "Boxes", shapes, codes, 900,
                                         200, 30, advances, bounds, new DefineFont2.KerningRecord[0]));
            DefineEditText text = new DefineEditText();
            set(text, "character", 5);
            set(text, "bounds", new Rectangle2D.Double(0, 0, 200, 40));
            set(text, "disableEditting", false);
            set(text, "password", false);
            set(text, "multiLine", true);
            set(text, "wordWrap", true);
            set(text, "drawBox", true);
            set(text, "disableSelection", false);
            set(text, "fontID", 1);
            set(text, "height", 240);
            set(text, "color", new Color(10, 20, 30, 255));
            set(text, "maxLength", 20);
            set(text, "alignment", 2);
            set(text, "leftMargin", 4);
            set(text, "rightMargin", 6);
            set(text, "indent", 2);
            set(text, "lineSpace", 3);
            set(text, "variable", "score");
            set(text, "initialText", "<p>Score</p>");
            swf.writeTag(text);
            swf.writeTag(new PlaceObject2(false, 1, 5, new AffineTransform(), null, 0, "field", 0));
            swf.writeTag(new ShowFrame());
            swf.writeTag(new End());
            swf.close();
        }
    }

    // Sound and video tags over three frames of a 320 x 240 stage, each frame tracing its number.
    // Frame 1: DefineSound 3 (MP3, 44 kHz, 16-bit stereo, 1152 samples, four bytes), a streamed
    // sound head, StartSound 3 (stop on sync, in and out points, two loops, an envelope of two
    // points), a stream block, DefineVideoStream 5 (10 frames of 320 x 240, deblocking 2,
    // smoothing, codec 2) placed as "v", and VideoFrames for its frames 0 and 1000. Frame 2: a
    // second head (SoundStreamHead2) and block, a VideoFrame for frame 1. FreeHEP's video tags
    // take their bodies whole, set by name.
    static void writeSounds(File file) throws IOException {
        try (OutputStream out = new FileOutputStream(file)) {
            SWFOutputStream swf = new SWFOutputStream(out, 8, new Dimension(320, 240), 24f, false);
            swf.writeTag(new DefineSound(3, DefineSound.MP3, DefineSound.RATE_44, DefineSound.SHORT, true, 1152,
                                         new int[] {0xDE, 0xAD, 0xBE, 0xEF}));
            swf.writeTag(new SoundStreamHead(DefineSound.RATE_22, true, DefineSound.RATE_22, true, 576));
            SoundEnvelope[] envelope = {new SoundEnvelope(0, 32768, 0), new SoundEnvelope(44100, 0, 32768)};
            swf.writeTag(new StartSound(3, new SoundInfo(true, false, 10, 900, 2, envelope)));
            swf.writeTag(new SoundStreamBlock(new int[] {0x00, 0x11, 0x22, 0x33, 0x44}));
            DefineVideoStream video = new DefineVideoStream();
            set(video, "data", new byte[] {5, 0, 10, 0, 0x40, 0x01, (byte) 0xF0, 0x00, 0x05, 0x02});
            swf.writeTag(video);
            swf.writeTag(new NamedPlace(1, 5, new AffineTransform(), "v"));
            for (int frame : new int[] {0, 1000}) {
                VideoFrame f = new VideoFrame();
                set(f, "data", new byte[] {5, 0, (byte) (frame & 0xFF), (byte) (frame >> 8), 0x12, 0x34, 0x56});
                swf.writeTag(f);
            }
            for (int n = 1; n <= 3; ++n) {
                if (n == 2) {
                    swf.writeTag(new SoundStreamHead2(DefineSound.RATE_11, false, DefineSound.RATE_11, false, 288));
                    swf.writeTag(new SoundStreamBlock(new int[] {0x55, 0x66}));
                    VideoFrame f = new VideoFrame();
                    set(f, "data", new byte[] {5, 0, 1, 0, 0x78});
                    swf.writeTag(f);
                }
                swf.writeTag(new DoAction(new Script().push(String.valueOf(n)).op(TRACE).actions));
                swf.writeTag(new ShowFrame());
            }
            swf.writeTag(new End());
            swf.close();
        }
    }

    public static void main(String[] args) throws IOException {
        File folder = new File(args.length > 0 ? args[0] : ".");
        writeTimeline(new File(folder, "timeline.swf"), false);
        writeTimeline(new File(folder, "timeline_compressed.swf"), true);
        writeDrawing(new File(folder, "drawing.swf"));
        writePlaces(new File(folder, "places.swf"));
        writeExported(new File(folder, "exported.swf"));
        writeFont(new File(folder, "font.swf"));
        writeText(new File(folder, "text.swf"));
        writeButtons(new File(folder, "buttons.swf"));
        writeMorph(new File(folder, "morph.swf"));
        writeEditText(new File(folder, "edittext.swf"));
        writeSounds(new File(folder, "sounds.swf"));
        if (new File(folder, "a.png").exists()) writeBitmaps(new File(folder, "bitmaps.swf"), folder);
        if (new File(folder, "shapes.txt").exists()) writeShapes(new File(folder, "shapes.swf"), new File(folder, "shapes.txt"));
    }
}
