// vyfi -z: members of archives made here by the system's own archivers from the samples get
// the answers the files get; nesting to the depth bound; and archives built to attack a
// reader (a gigabyte of zeros, entries sharing one local file, a hundred thousand members,
// a deep chain) end at their bounds, which their records name, with exit status 0.
#include <string>
#include <vector>

#include "cli_run.h"

using vytest::Output;

namespace {

class ArchiveMembers : public vytest::CliTest {
protected:
    void SetUp() override
    {
        vytest::CliTest::SetUp();
        if (run("$V --version").out.find("libarchive") == std::string::npos)
            GTEST_SKIP() << "vyfi is built without libarchive";
    }
    // The fixture script, as $F in command lines.
    Output sh(const std::string &args)
    {
        return run("F='" + vytest::SourcePath("tests/vyfi/archive_fixtures.py") + "'; " + args);
    }
};

size_t count(const std::string &s, const std::string &what)
{
    size_t n = 0;
    for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + 1)) ++n;
    return n;
}

size_t lines(const std::string &s) { return count(s, "\n"); }

bool Has(const std::string &s, const std::string &what) { return s.find(what) != std::string::npos; }

}  // namespace

// Every sample, packed by each archiver, is identified as a member exactly as the file is:
// the same file ID, name, MIME type, PUID, basis and size.
TEST_F(ArchiveMembers, EveryMemberGetsTheAnswerOfTheFile)
{
    Output made = run(
        "set -e; mkdir a; cd \"$S\"; D=\"$OLDPWD/a\"; "
        "tar cf $D/s.tar *; tar czf $D/s.tar.gz *; tar cJf $D/s.tar.xz *; tar --zstd -cf $D/s.tar.zst *; "
        "tar cjf $D/s.tar.bz2 *; zip -q $D/s.zip *; 7z a -bd -bso0 $D/s.7z * >/dev/null; "
        "ls | cpio -o -H newc --quiet > $D/s.cpio; ar rc $D/s.a * 2>/dev/null; "
        "genisoimage -quiet -R -J -o $D/s.iso . 2>/dev/null; "
        "$V --format json * > $D/plain.json");
    ASSERT_EQ(made.status, 0) << made.err;
    for (const char *a : {"s.tar", "s.tar.gz", "s.tar.xz", "s.tar.zst", "s.tar.bz2", "s.zip", "s.7z", "s.cpio", "s.a",
                          "s.iso"}) {
        Output o = sh(std::string("cd a && $V -z --format json ") + a + " > m.json && $PY $F compare plain.json m.json");
        EXPECT_EQ(o.status, 0) << a << o.err;
        EXPECT_EQ(o.out, std::to_string(lines(vytest::Slurp(dir + "/a/plain.json"))) + " compared\n") << a;
    }
    // A compressed file holds one stream, named after it; its answer is the file's.
    Output gz = run("cp \"$S/letter.doc\" . && gzip -k letter.doc && xz -k letter.doc && $V -z letter.doc.gz letter.doc.xz letter.doc");
    EXPECT_EQ(gz.out,
              "letter.doc.gz: GZIP Format\nletter.doc.gz!letter.doc: Microsoft Word 97-2003 document\n"
              "letter.doc.xz: XZ File Format\nletter.doc.xz!letter.doc: Microsoft Word 97-2003 document\n"
              "letter.doc: Microsoft Word 97-2003 document\n");
}

// Archives are jobs like files: -j N gives the records of -j 1, and standard input, a pipe or
// a file, is read as the archive it holds.
TEST_F(ArchiveMembers, JobsAndStandardInputGiveTheSameRecords)
{
    ASSERT_EQ(run("cd \"$S\" && tar czf \"$OLDPWD/s.tgz\" * && zip -q \"$OLDPWD/s.zip\" * && cd - >/dev/null && "
                  "for k in 1 2 3; do cp s.tgz $k.tgz; cp s.zip $k.zip; done")
                  .status,
              0);
    Output one = run("$V -z -j 1 --format csv *.tgz *.zip \"$S/picture.gif\"");
    Output four = run("$V -z -j 4 --format csv *.tgz *.zip \"$S/picture.gif\"");
    EXPECT_EQ(one.status, 0);
    EXPECT_EQ(one.out, four.out);
    EXPECT_GT(lines(one.out), 6u * 50u);
    // The parent column numbers the record of the holder.
    EXPECT_TRUE(Has(one.out, "path,size,id,name,mime,puid,basis,error_code,error_message,notes,table_name,version,"
                             "warnings,modified,hash,errno,library_code,pronom_puids,pronom_basis,pronom_warnings,parent,depth\r\n"));

    // A pipe has no modification time of its own: the times are left out of the comparison.
    const std::string noTime = " | sed 's/\"modified\":[^,]*,//'";
    Output file = run("$V -z --format json s.tgz | sed 's/^{\"path\":\"s.tgz/{\"path\":\"-/'" + noTime);
    // (Named as the file is, so that the extension's checks see the same name.)
    Output pipe = run("cat s.tgz | $V -z --format json --stdin-name s.tgz -" + noTime);
    Output redirected = run("$V -z --format json --stdin-name s.tgz - < s.tgz" + noTime);
    EXPECT_EQ(pipe.out, file.out);
    EXPECT_EQ(redirected.out, file.out);

    // A pipe past --stdin-max: the members within the part kept, and a note that says so.
    Output cut = run("cd \"$S\" && tar cf - * | $V -z --stdin-max 8K -");
    EXPECT_EQ(cut.status, 0);
    EXPECT_TRUE(Has(cut.out, "(only the members within its first 8192 bytes (--stdin-max) are read)")) << cut.out;
    EXPECT_GT(count(cut.out, "-!"), 0u);
    EXPECT_LT(count(cut.out, "-!"), 20u);
}

// A zip inside a tar.gz inside an ISO image: at the default depth 3 the picture is a record
// at depth 3 whose parents lead back to the image; one level less, and the zip is a member
// that is not opened, with a note saying so.
TEST_F(ArchiveMembers, NestedArchivesToTheDepthBound)
{
    ASSERT_EQ(run("set -e; mkdir in out; cp \"$S/picture.gif\" in/; (cd in && zip -q ../pic.zip picture.gif); "
                  "tar czf out/pic.tar.gz pic.zip; genisoimage -quiet -R -o disc.iso out 2>/dev/null")
                  .status,
              0);
    Output o = run("$V -z --format csv disc.iso");
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_TRUE(Has(o.out, "disc.iso!pic.tar.gz!pic.zip!picture.gif,35,1503,GIF image,image/gif,")) << o.out;
    // The records are 1 the image, 2 the tar.gz, 3 the zip, 4 the picture: parent, depth.
    EXPECT_TRUE(Has(o.out, ",1,1\r\n") && Has(o.out, ",2,2\r\n") && Has(o.out, ",3,3\r\n"))
        << o.out;

    Output shallow = run("$V -z --archive-depth 2 disc.iso");
    EXPECT_EQ(shallow.out, "disc.iso: ISO 9660 Disk Image File\n"
                           "disc.iso!pic.tar.gz: GZIP Format\n"
                           "disc.iso!pic.tar.gz!pic.zip: ZIP archive (not opened: archives deeper than "
                           "--archive-depth 2 are not read)\n");
}

// Twenty tar files each inside the next: read to the depth asked for, and no deeper.
TEST_F(ArchiveMembers, ADeepChainStopsAtTheDepth)
{
    ASSERT_EQ(run("echo hi > f0; p=f0; for i in $(seq 1 20); do tar cf t$i.tar $p; p=t$i.tar; done").status, 0);
    Output three = run("$V -z t20.tar");
    EXPECT_EQ(three.status, 0);
    EXPECT_EQ(lines(three.out), 4u);
    EXPECT_TRUE(Has(three.out, "t20.tar!t19.tar!t18.tar!t17.tar: TAR archive (not opened: archives deeper than "
                               "--archive-depth 3 are not read)"))
        << three.out;
    Output all = run("$V -z --archive-depth 16 --format json t20.tar");
    EXPECT_EQ(lines(all.out), 17u);
    EXPECT_EQ(count(all.out, "\"depth\":16"), 1u);
    EXPECT_EQ(count(all.out, "a read failed"), 0u) << all.out;
}

// A gigabyte of zeros compressed about a thousandfold, as tar.gz, tar.xz, zip and 7z: each
// archive is cut by the ratio bound after its first megabytes, says so, and the member is
// still a record with its real size.
TEST_F(ArchiveMembers, AGigabyteOfZerosEndsAtTheRatioBound)
{
    ASSERT_EQ(sh("set -e; $PY $F zeros-tgz z.tgz; $PY $F zeros-txz z.txz; $PY $F zeros-zip z.zip; "
                 "head -c 1G /dev/zero | 7z a -bd -bso0 -mx1 -sizeros.bin z.7z >/dev/null")
                  .status,
              0);
    for (const char *a : {"z.tgz", "z.txz", "z.zip", "z.7z"}) {
        Output o = run(std::string("$V -z --format csv ") + a);
        EXPECT_EQ(o.status, 0) << a << o.err;
        EXPECT_EQ(lines(o.out), 3u) << a << o.out;
        EXPECT_TRUE(Has(o.out, "archive read cut short after 1 member: the ratio bound (--archive-ratio 100) was "
                               "reached at " +
                                   std::string(a) + "!zeros.bin"))
            << a << o.out;
        EXPECT_TRUE(Has(o.out, std::string(a) + "!zeros.bin,1073741824,")) << a << o.out;
    }
    // Without the ratio bound, the others cut the same member: the archive's bytes, its time,
    // the member's own bound (where the archive lets the rest be passed over), the run's.
    struct Case {
        const char *args, *note;
    } cases[] = {
        {"--archive-ratio 0 --archive-max 64M z.tgz", "the archive's bound (--archive-max 64 MiB) was reached"},
        {"--archive-ratio 0 --archive-time 0.05 z.txz", "the time budget (--archive-time 0.05 s) was reached"},
        {"--archive-ratio 0 --archive-member-max 1M z.zip", "identified from its first 64 KiB: longer than "
                                                              "--archive-member-max 1 MiB"},
        {"--archive-ratio 0 --archive-run-max 16M z.tgz z.zip", "not opened: the run's bound (--archive-run-max 16 MiB) "
                                                                "was reached"},
    };
    for (const Case &c : cases) {
        Output o = run(std::string("$V -z -j 1 ") + c.args);
        EXPECT_EQ(o.status, 0) << c.args;
        EXPECT_TRUE(Has(o.out, c.note)) << c.args << "\n" << o.out;
    }
}

// Two thousand directory entries that all name one local file of 10 MiB of zeros: the local
// file is read once, so 20 GB never come out.
TEST_F(ArchiveMembers, EntriesSharingOneLocalFileAreReadOnce)
{
    ASSERT_EQ(sh("$PY $F overlap o.zip 2000").status, 0);
    for (const char *args : {"o.zip", "--archive-ratio 0 --archive-max 64M o.zip"}) {
        Output o = run(std::string("$V -z --format json ") + args);
        EXPECT_EQ(o.status, 0) << args;
        EXPECT_EQ(count(o.out, "\"depth\":1"), 1u) << args << o.out;
        EXPECT_TRUE(Has(o.out, "\"size\":10485760")) << args;
    }
}

// A hundred thousand empty members: all listed within the default bound, and a lower bound
// cuts the listing where it says.
TEST_F(ArchiveMembers, AHundredThousandMembers)
{
    ASSERT_EQ(sh("$PY $F empty-members e.tar 100000").status, 0);
    Output all = run("$V -z e.tar");
    EXPECT_EQ(all.status, 0);
    EXPECT_EQ(lines(all.out), 100001u);
    EXPECT_EQ(count(all.out, ": empty\n"), 100000u);
    Output some = run("$V -z e.tar --archive-members 1000");
    EXPECT_EQ(lines(some.out), 1001u);
    EXPECT_TRUE(Has(some.out, "e.tar: TAR archive (archive read cut short after 1000 members: the bound on members "
                              "(--archive-members 1000) was reached at e.tar!e000999)"))
        << some.out.substr(0, 300);

    // Directories count against the bound, as entries read, but not in the note, which counts
    // the members listed.
    ASSERT_EQ(run("mkdir t && cd t && for i in $(seq 100 399); do mkdir d$i; : > d$i/f; done && tar --sort=name -cf ../t.tar .").status, 0);
    Output dirs = run("$V -z t.tar --archive-members 401");
    EXPECT_EQ(lines(dirs.out), 201u);
    EXPECT_TRUE(Has(dirs.out, "(archive read cut short after 200 members: the bound on members (--archive-members "
                              "401) was reached at t.tar!d299/f)"))
        << dirs.out.substr(0, 300);
}

// A ZIP's directory is read whole before its first member: past its bound the archive ends
// with a note before any member, within it every member is listed.
TEST_F(ArchiveMembers, DirectoryBound)
{
    ASSERT_EQ(sh("$PY -c \"import zipfile; z = zipfile.ZipFile('d.zip', 'w'); "
                 "[z.writestr('dir/member%05d' % i, b'') for i in range(20000)]; z.close()\"")
                  .status,
              0);
    Output all = run("$V -z --no-pronom d.zip");
    EXPECT_EQ(all.status, 0);
    EXPECT_EQ(lines(all.out), 20001u);
    Output cut = run("$V -z --no-pronom d.zip --archive-directory-max 256K");
    EXPECT_EQ(cut.status, 0);
    EXPECT_EQ(cut.out, "d.zip: ZIP archive (archive read cut short after 0 members: the directory bound "
                       "(--archive-directory-max 256 KiB) was reached)\n");
    EXPECT_EQ(run("$V -z --archive-directory-max 0 d.zip").status, 2);
}

// What cannot be read is said on its record, never a crash or a bare Unknown format; a
// member's '!' and '%' are escaped in its path.
TEST_F(ArchiveMembers, EncryptedDamagedAndOddNames)
{
    ASSERT_EQ(run("set -e; cp \"$S/picture.gif\" 'a!b%c.gif'; zip -q -P secret enc.zip 'a!b%c.gif'; "
                  "tar czf ok.tgz 'a!b%c.gif' \"$S/letter.doc\" 2>/dev/null; head -c 300 ok.tgz > cut.tgz; "
                  "printf 'not an archive' > plain.txt")
                  .status,
              0);
    Output o = run("$V -z enc.zip ok.tgz cut.tgz plain.txt");
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_TRUE(Has(o.out, "enc.zip!a%21b%25c.gif: Unknown format (encrypted: its contents cannot be read without the "
                           "password)\n"))
        << o.out;
    EXPECT_TRUE(Has(o.out, "ok.tgz!a%21b%25c.gif: GIF image\n")) << o.out;
    EXPECT_TRUE(Has(o.out, "cut.tgz: GZIP Format (")) << o.out;
    EXPECT_TRUE(Has(o.out, "plain.txt: ASCII text\n")) << o.out;
    EXPECT_EQ(count(o.out, "plain.txt"), 1u);
    // A ZIP whose second member's local header is spoilt: the first member, and a note that
    // counts it.
    ASSERT_EQ(run("$PY -c 'import zipfile\n"
                  "z = zipfile.ZipFile(\"t.zip\", \"w\"); z.writestr(\"one\", \"a\\n\"); z.writestr(\"two\", \"b\\n\"); z.close()\n"
                  "b = bytearray(open(\"t.zip\", \"rb\").read()); b[b.find(b\"PK\\x03\\x04\", 4) + 2] = 9\n"
                  "open(\"bad.zip\", \"wb\").write(b)'")
                  .status,
              0);
    Output bad = run("$V -z bad.zip");
    EXPECT_TRUE(Has(bad.out, "bad.zip: ZIP archive (archive damaged after 1 member: ")) << bad.out;
    EXPECT_TRUE(Has(bad.out, "bad.zip!one: ASCII text\n")) << bad.out;
    // A bound's note names the member it was reached at, escaped as the member's own name.
    ASSERT_EQ(run("$PY -c 'import io,tarfile\n"
                  "t = tarfile.open(\"nl.tar\", \"w\")\n"
                  "i = tarfile.TarInfo(\"a\\nb.txt\"); i.size = 4000\n"
                  "t.addfile(i, io.BytesIO(b\"x\" * 4000)); t.close()'")
                  .status,
              0);
    EXPECT_EQ(run("$V -z --archive-max 1000 nl.tar").out,
              "nl.tar: TAR archive (archive read cut short after 1 member: the archive's bound (--archive-max 1000 "
              "bytes) was reached at nl.tar!a\\012b.txt)\n"
              "nl.tar!a\\012b.txt: ASCII text (identified from its first 4000 bytes of 4000 bytes: not read to its "
              "end)\n");

    for (const char *args : {"-z --archive-depth 0 x", "-z --archive-ratio x x", "-z --archive-time 0 x",
                             "-z --archive-members 0 x", "--archive-max 1Q x"}) {
        Output u = run(std::string("$V ") + args);
        EXPECT_EQ(u.status, 2) << args;
        EXPECT_EQ(u.err.rfind("vyfi: ", 0), 0u) << args;
    }
}

// DROID's NAME and EXT are those of the member itself, at the archive's top as in a folder of it.
TEST_F(ArchiveMembers, DroidNamesTheMemberItself)
{
    Output o = run("mkdir -p t/d && printf 'words\\n' > t/README && cp \"$S/picture.gif\" t/d/pic.gif && "
                   "cp t/d/pic.gif 't/wow!.gif' && tar cf m.tar -C t README d/pic.gif 'wow!.gif' && "
                   "$V -z --format droid m.tar 't/wow!.gif' | cut -d, -f1,2,5,10");
    EXPECT_EQ(o.out, "\"ID\",\"PARENT_ID\",\"NAME\",\"EXT\"\n"
                     "\"1\",\"\",\"m.tar\",\"tar\"\n"
                     "\"2\",\"1\",\"README\",\"\"\n"
                     "\"3\",\"1\",\"pic.gif\",\"gif\"\n"
                     "\"4\",\"1\",\"wow%21.gif\",\"gif\"\n"
                     "\"5\",\"\",\"wow!.gif\",\"gif\"\n");
    EXPECT_EQ(o.status, 0) << o.err;
}

// A tar block between two members whose header checksum fails is passed over, as tar does:
// the member after it is listed, and no member is made of the damaged block.
TEST_F(ArchiveMembers, ADamagedTarHeaderIsPassedOver)
{
    ASSERT_EQ(sh("$PY $F damaged-header d.tar \"$S/picture.gif\"").status, 0);
    Output o = run("$V -z d.tar");
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.out, "d.tar: TAR archive (1 damaged header passed over: Damaged tar archive)\n"
                     "d.tar!one.gif: GIF image\n"
                     "d.tar!two.gif: GIF image\n");
}

// A sparse member that ends in a hole, or is one hole, has the size and the answer of the
// file: the hole after its last data is zeros, as the holes between are.
TEST_F(ArchiveMembers, SparseMembersEndingInAHole)
{
    ASSERT_EQ(run("set -e; mkdir s; truncate -s 8M s/hole.bin; cp \"$S/picture.gif\" s/p.gif; truncate -s 3M s/p.gif; "
                  "tar -S -cf gnu.tar -C s .; tar -S --format=pax -cf pax.tar -C s .")
                  .status,
              0);
    Output files = run("cd s && $V --format csv --no-pronom hole.bin p.gif | cut -d, -f1-4");
    for (const char *a : {"gnu.tar", "pax.tar"}) {
        Output o = run(std::string("$V -z --archive-ratio 0 --format csv --no-pronom ") + a +
                       " | grep '!' | sed 's/^[^!]*!//' | cut -d, -f1-4 | sort");
        EXPECT_EQ(o.status, 0) << a;
        EXPECT_EQ("path,size,id,name\n" + o.out, files.out) << a;
    }
    // The holes are no data of the archive, which is a few KiB: they do not count against
    // the ratio, and every member is listed at the default bounds.
    Output o = run("$V -z --format csv --no-pronom gnu.tar | grep '!' | sed 's/^[^!]*!//' | cut -d, -f1-4 | sort");
    EXPECT_EQ("path,size,id,name\n" + o.out, files.out) << o.out;
}

// A walk reaches files whose whole path is longer than PATH_MAX through the directories it
// holds; the members of an archive there are read the same way.
TEST_F(ArchiveMembers, MembersOfAnArchiveDeeperThanPathMax)
{
    ASSERT_EQ(run("tar cf p.tar -C \"$S\" picture.gif && $PY -c \"import os, shutil; os.mkdir('deep'); os.chdir('deep'); "
                  "[(os.mkdir('d' * 200), os.chdir('d' * 200)) for i in range(24)]; shutil.move('../' * 25 + 'p.tar', '.')\"")
                  .status,
              0);
    Output o = run("$V -r -z deep | sed 's/^.*\\///'");
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.out, "p.tar: TAR archive\np.tar!picture.gif: GIF image\n");
}

// cpio's newc format stores a file of several links once, with its last link, and lists the
// first with no data: that member gets the answer of the data all the same, as in the other
// formats, where the data comes with the first link.
TEST_F(ArchiveMembers, HardLinksOfACpioFile)
{
    ASSERT_EQ(run("set -e; mkdir l; cd l; cp \"$S/picture.gif\" p.gif; ln p.gif q.gif; ln p.gif r.gif; : > e.txt; "
                  "ln e.txt f.txt; for f in newc crc odc; do ls | cpio -o -H $f --quiet > ../$f.cpio; done; "
                  "tar cf ../l.tar .")
                  .status,
              0);
    for (const char *a : {"newc.cpio", "crc.cpio", "odc.cpio", "l.tar"}) {
        Output o = run(std::string("$V -z --no-pronom ") + a + " | grep '!' | sed 's/^[^!]*!//; s/^[a-z]\\./x./' | sort");
        EXPECT_EQ(o.out, "x.gif: GIF image\nx.txt: empty\n") << a;
    }
}
