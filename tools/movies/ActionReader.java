// Lists the action records of every DoAction tag of a movie through Debian's FreeHEP library
// (its input stream and action classes), one line a tag: "DoAction CODE CODE ...", each record's
// code in block order without the closing 0. The movie tests compare it with what the
// project's assembler was given.
//
//   java -cp <classes>:<FreeHEP jars> ActionReader <movie>
//
// FreeHEP reads strings in Java's length-prefixed form rather than the zero-terminated form of
// movie files, so blocks holding strings are listed by other means.

import java.io.FileInputStream;
import java.util.regex.Matcher;
import java.util.regex.Pattern;

import org.freehep.graphicsio.swf.DoAction;
import org.freehep.graphicsio.swf.SWFInputStream;
import org.freehep.util.io.Tag;

public class ActionReader {
    public static void main(String[] args) throws Exception {
        SWFInputStream in = new SWFInputStream(new FileInputStream(args[0]));
        in.readHeader();
        Pattern record = Pattern.compile("^\\s*Action \\S+ \\((\\d+)\\)");
        for (Tag tag; (tag = in.readTag()) != null && tag.getTag() != 0;) {
            if (!(tag instanceof DoAction)) continue;
            StringBuilder line = new StringBuilder("DoAction");
            for (String text : tag.toString().split("\n")) {
                Matcher m = record.matcher(text);
                if (m.find()) line.append(' ').append(m.group(1));
            }
            System.out.println(line);
        }
    }
}
