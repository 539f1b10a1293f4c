// The built program, run in a fresh folder on small fixtures: the input and the
// output as files: missing, folders, links, permissions, full disks, limits
// and memory.
#include "e2e.hpp"

namespace fs = std::filesystem;

namespace e2e {
namespace {

TEST_F(program_run, a_missing_input_leaves_the_old_output_untouched) {
  write_file(out(), "last good answers\n");
  const e2e::exit_info r = run();
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, host_lines("tamblorin: tamblorin.in: cannot open: no such file or directory\n"));
  EXPECT_EQ(read_file(out()), "last good answers\n");
}

// A 32-bit host opens, reads and tells unchanged a file past 4 GiB as a
// 64-bit one does. Sparse, so that no host writes gigabytes: the answers
// come from its first bytes, and the hole after them is never read.
TEST_F(program_run, an_input_past_four_gibibytes_is_read_as_any_other) {
  write_file(in(), "1 2\n-7\n2 1\n2 2\n");
  std::error_code ec;
  fs::resize_file(in(), std::uintmax_t{5} << 30, ec);
  if (ec) GTEST_SKIP() << "this host cannot make a sparse file of 5 GiB: " << ec.message();
  const e2e::exit_info r = run();
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(read_file(out()), host_lines("-7\n0\n"));
}

TEST_F(program_run, an_input_that_is_a_folder_is_an_error_and_creates_no_output) {
  fs::create_directory(in());
  const e2e::exit_info r = run();
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, host_lines("tamblorin: tamblorin.in: cannot open: is a directory\n"));
  EXPECT_FALSE(fs::exists(out()));
}

// Opening the output truncates it: through a link to the input that would
// destroy the input before it is read.
TEST_F(program_run, an_output_that_is_the_input_is_refused_and_both_stay_untouched) {
  const std::string input = "1 1\n42\n2 1\n";
  struct link_case {
    const char* name;
    bool output_first;  // the file is made as tamblorin.out, the link as tamblorin.in
    bool hard;
  };
  const link_case cases[] = {
      {"tamblorin.out links to tamblorin.in", false, false},
      {"tamblorin.in links to tamblorin.out", true, false},
      {"a hard link made from tamblorin.in", false, true},
      {"a hard link made from tamblorin.out", true, true},
  };
  int made = 0;
  for (const link_case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(in());
    fs::remove(out());
    const fs::path file = c.output_first ? out() : in();
    const fs::path link = c.output_first ? in() : out();
    write_file(file, input);
    std::error_code ec;
    if (c.hard) {
      fs::create_hard_link(file, link, ec);
    } else {
      fs::create_symlink(file.filename(), link, ec);
    }
    if (ec) {
      std::cout << "[ SKIPPED  ] " << c.name << ": this host cannot make the link: " << ec.message() << "\n";
      continue;
    }
    ++made;
    const e2e::exit_info r = run();
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.err, host_lines("tamblorin: tamblorin.out: is the same file as tamblorin.in\n"));
    EXPECT_EQ(read_file(file), input);
  }
  if (made == 0) GTEST_SKIP() << "this host can make neither kind of link";
}

TEST_F(program_run, an_output_that_is_a_folder_is_an_error) {
  fs::create_directory(out());
  const e2e::exit_info r = run("0 1\n2 1\n");
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(r.err, host_lines("tamblorin: tamblorin.out: cannot open for writing: is a directory\n"));
}

#ifdef __linux__
// Whether the file system still holds the first bytes of p unallocated, in
// the page cache only (FIEMAP's delalloc flag); nullopt where it cannot tell.
std::optional<bool> first_extent_delayed(const fs::path& p) {
  const int fd = open(p.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  // The header, then room for one extent after it, as the call wants them;
  // filled field by field, the header's extents being a zero-length array.
  std::vector<std::uint64_t> room((sizeof(fiemap) + sizeof(fiemap_extent)) / sizeof(std::uint64_t) + 1);
  char* const bytes = reinterpret_cast<char*>(room.data());
  const std::uint64_t length = FIEMAP_MAX_OFFSET;
  const std::uint32_t count = 1;
  std::memcpy(bytes + offsetof(fiemap, fm_length), &length, sizeof length);
  std::memcpy(bytes + offsetof(fiemap, fm_extent_count), &count, sizeof count);
  const bool called = ioctl(fd, FS_IOC_FIEMAP, bytes) == 0;  // NOLINT(cppcoreguidelines-pro-type-vararg)
  close(fd);
  if (!called) return std::nullopt;
  std::uint32_t mapped = 0;
  std::memcpy(&mapped, bytes + offsetof(fiemap, fm_mapped_extents), sizeof mapped);
  if (mapped != 1) return std::nullopt;
  fiemap_extent extent{};
  std::memcpy(&extent, bytes + sizeof(fiemap), sizeof extent);
  return (extent.fe_flags & FIEMAP_EXTENT_DELALLOC) != 0;
}

// Truncate-and-rewrite is the pattern that ext4 (auto_da_alloc), XFS and
// btrfs guard: a descriptor closed after its file was truncated to 0 has
// the file written out, so that a crash soon after leaves the new answers
// rather than an empty file, which would read as the right output of an
// input with no queries. The run must not spend that guard on a close of
// its own before the answers are written. Where the file system keeps no
// such guard (this process's own truncate-and-rewrite stays unallocated),
// or cannot tell, there is nothing to see. Allocation is never undone, so
// one rerun that leaves its answers unallocated fails.
TEST_F(program_run, a_rerun_has_its_answers_allocated_when_it_ends) {
  const fs::path probe = dir_ / "probe";
  write_file(probe, std::string(1 << 16, 'x'));
  if (first_extent_delayed(probe) != true)
    GTEST_SKIP() << "the file system of " << dir_ << " allocates a new file at once, or cannot tell";
  {
    const int fd = open(probe.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0) << std::strerror(errno);
    ASSERT_EQ(ftruncate(fd, 0), 0) << std::strerror(errno);
    const std::string bytes(1 << 16, 'y');
    ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    ASSERT_EQ(close(fd), 0);
  }
  if (first_extent_delayed(probe) != false)
    GTEST_SKIP() << "the file system of " << dir_ << " does not write a truncated file out at its close";
  std::string input = "0 40000\n";
  std::string answers;
  for (int i = 0; i < 20000; ++i) {
    input += "1 7 -" + std::to_string(1000000 + i) + "\n2 7\n";
    answers += "-" + std::to_string(1000000 + i) + "\n";
  }
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    write_file(out(), "the last run's answers\n");
    const e2e::exit_info r = run(input);
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_TRUE(read_file(out()) == answers) << "the answers differ";
    EXPECT_EQ(first_extent_delayed(out()), false) << "the rerun's answers are left unallocated";
  }
}
#endif

#ifdef _WIN32
// Windows' own error code for a read-only file reads as on Linux.
TEST_F(program_run, a_read_only_output_file_is_an_output_error) {
  write_file(out(), "kept\n");
  fs::permissions(out(), fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  HANDLE probe = CreateFileW(out().wstring().c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
  if (probe != INVALID_HANDLE_VALUE) {
    CloseHandle(probe);
    fs::permissions(out(), fs::perms::owner_all);
    GTEST_SKIP() << "this host lets a read-only file be written (Wine run as root)";
  }
  const e2e::exit_info r = run("0 1\n2 1\n");
  fs::permissions(out(), fs::perms::owner_all);
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(r.err, "tamblorin: tamblorin.out: cannot open for writing: permission denied\r\n");
  EXPECT_EQ(read_file(out()), "kept\n");
}
#endif

#ifdef _WIN32
// Written in binary, the file holds exactly the bytes handed over: a disk
// that fills is cut back to the last whole line, as on Linux. The build
// mounts the small disk where it can (TAMBLORIN_SMALL_DISK, with a marker
// file in it once mounted).
TEST_F(program_run, a_disk_that_fills_keeps_only_whole_answers) {
  const char* const disk_name = std::getenv("TAMBLORIN_SMALL_DISK");
  if (disk_name == nullptr || !fs::exists(fs::path(disk_name) / "mounted"))
    GTEST_SKIP() << "no small disk was mounted for this test (that needs root)";
  // The program's folder is the disk itself: the captures of its output
  // and messages go beside that folder, off the disk.
  const fs::path disk = disk_name;
  fs::remove(disk / "tamblorin.out");
  std::string input = "1 20000\n-1234567\n";
  for (int i = 0; i < 20000; ++i) input += "2 1\n";
  write_file(disk / "tamblorin.in", input);
  const e2e::exit_info r = run_program_in(disk);
  const std::string kept = read_file(disk / "tamblorin.out");
  fs::remove(disk / "tamblorin.out");
  fs::remove(disk / "tamblorin.in");
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(r.err, "tamblorin: tamblorin.out: write error: no space left on device\r\n");
  ASSERT_GT(kept.size(), 0u) << "part of the answers fits";
  EXPECT_LT(kept.size(), 20000u * 10);
  EXPECT_TRUE(whole_prefix(kept, repeated("-1234567\r\n", 20000))) << "not whole answers: " << kept.size() << " bytes";
}
#endif

#ifndef _WIN32
// Root may write where the permissions say no: as root, the program is run
// as nobody (setpriv, from util-linux), and the test skips only where that
// cannot be done.
TEST_F(program_run, a_read_only_folder_or_file_is_an_output_error) {
  const bool root = geteuid() == 0;
  if (root && !fs::exists("/usr/bin/setpriv"))
    GTEST_SKIP() << "running as root without /usr/bin/setpriv to run the program as nobody";
  const auto run_unprivileged = [&] {
    if (!root) return run();
    return e2e::run_program("/usr/bin/setpriv", dir_,
                            with_program({"--reuid=nobody", "--regid=nogroup", "--clear-groups"}));
  };
  // The folder becomes nobody's, so that only the permissions under test
  // refuse it; where nobody cannot run the program here (setpriv refused,
  // a folder it cannot reach), there is nothing to see.
  write_file(in(), "0 1\n2 1\n");
  if (root) {
    const passwd* const nobody = getpwnam("nobody");
    if (nobody == nullptr || chown(dir_.c_str(), nobody->pw_uid, nobody->pw_gid) != 0)
      GTEST_SKIP() << "no user nobody to give the test folder to";
  }
  if (const e2e::exit_info probe = run_unprivileged(); root && probe.status != 0)
    GTEST_SKIP() << "cannot run the program as nobody here (status " << probe.status << "): " << probe.err;
  for (const bool folder : {true, false}) {
    SCOPED_TRACE(folder ? "a read-only folder" : "a read-only tamblorin.out");
    fs::permissions(dir_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
    fs::remove(out());
    write_file(in(), "0 1\n2 1\n");
    if (folder) {
      fs::permissions(dir_, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
    } else {
      write_file(out(), "old\n");
      fs::permissions(out(), fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    }
    const e2e::exit_info r = run_unprivileged();
    EXPECT_EQ(r.status, 3);
    // A file that is there was not to be created: the message says what failed.
    EXPECT_EQ(r.err, folder ? "tamblorin: tamblorin.out: cannot create: permission denied\n"
                            : "tamblorin: tamblorin.out: cannot open for writing: permission denied\n");
    if (!folder) {
      EXPECT_EQ(read_file(out()), "old\n");
    }
  }
}

TEST_F(program_run, a_full_device_is_an_output_error) {
  fs::create_symlink("/dev/full", out());
  const e2e::exit_info r = run("0 1\n2 1\n");
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(r.err, "tamblorin: tamblorin.out: write error: no space left on device\n");
}

// A socket at the output's name fails its open as a FIFO with no reader
// does (ENXIO), but no reader will come: an output error at once, where a
// FIFO's wait would be a hang.
TEST_F(program_run, a_socket_at_the_outputs_name_is_an_output_error) {
  write_file(in(), "0 1\n2 1\n");
  const int s = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(s, 0) << std::strerror(errno);
  sockaddr_un at{};
  at.sun_family = AF_UNIX;
  const std::string name = out().string();
  if (name.size() >= sizeof at.sun_path) GTEST_SKIP() << "the folder's name is too long for a socket: " << name;
  name.copy(at.sun_path, name.size());
  ASSERT_EQ(bind(s, reinterpret_cast<const sockaddr*>(&at), sizeof at), 0) << std::strerror(errno);
  const fs::path err = dir_.string() + ".socket-stderr";
  const pid_t pid = start_program(dir_, err);
  ASSERT_GT(pid, 0);
  const int status = wait_for(pid);
  close(s);
  ASSERT_NE(status, -1) << "the program waited on the socket";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 3) << "status " << status;
  EXPECT_EQ(read_file(err), "tamblorin: tamblorin.out: cannot open for writing: no such device or address\n");
  fs::remove(err);
}

// Writes are 64 KiB blocks; a disk that fills takes part of one. The file
// must then end at a line end: "-123456" of "-1234567" would read as an
// answer.
TEST_F(program_run, a_disk_that_fills_keeps_only_whole_answers) {
  if (geteuid() != 0) GTEST_SKIP() << "mounting a small tmpfs needs root";
  const fs::path disk = dir_ / "disk";
  fs::create_directory(disk);
  if (mount("tamblorin-test", disk.c_str(), "tmpfs", 0, "size=100k") != 0)
    GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
  struct unmount {
    const fs::path& at;
    ~unmount() { (void)umount2(at.c_str(), MNT_DETACH); }
  } guard{disk};
  std::string input = "1 20000\n-1234567\n";
  for (int i = 0; i < 20000; ++i) input += "2 1\n";
  write_file(dir_ / "input", input);  // off the small disk, which only the answers fill
  fs::create_symlink(dir_ / "input", disk / "tamblorin.in");
  const e2e::exit_info r = run_program_in(disk);
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(r.err, "tamblorin: tamblorin.out: write error: no space left on device\n");
  const std::string kept = read_file(disk / "tamblorin.out");
  ASSERT_GT(kept.size(), 65536u) << "the first block fits";
  EXPECT_LT(kept.size(), 20000u * 9);
  EXPECT_TRUE(whole_prefix(kept, repeated("-1234567\n", 20000))) << "not whole answers: " << kept.size() << " bytes";
}

// A file-size limit takes the road of a full disk: whole answers, status 3.
TEST_F(program_run, a_file_size_limit_keeps_only_whole_answers) {
  std::string input = "1 20000\n-1234567\n";
  for (int i = 0; i < 20000; ++i) input += "2 1\n";
  write_file(in(), input);
  rlimit old{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  // Inherited by the program; this process writes no file meanwhile.
  rlimit small = old;
  small.rlim_cur = 100000;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0) << std::strerror(errno);
  const e2e::exit_info r = run();
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &old), 0);
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(r.err, "tamblorin: tamblorin.out: write error: file too large\n");
  const std::string kept = read_file(out());
  ASSERT_GT(kept.size(), 65536u) << "the first block fits";
  EXPECT_LE(kept.size(), 100000u);
  EXPECT_TRUE(whole_prefix(kept, repeated("-1234567\n", 20000))) << "not whole answers: " << kept.size() << " bytes";
}

// Under a memory limit that leaves too little for a run, the old output
// stays as it was: everything is allocated before it is opened. The limit
// that lets a run through is found first; out of memory lies just below.
TEST_F(program_run, out_of_memory_leaves_the_old_output) {
  std::mt19937 rng(5);
  std::string input = "10000 10\n";
  for (int i = 0; i < 10000; ++i) input += std::to_string(static_cast<std::int32_t>(rng())) + " ";
  for (int i = 1; i <= 10; ++i) input += "\n2 " + std::to_string(i);
  write_file(in(), input);
  const auto run_within = [&](int kib) {
    write_file(out(), "old\n");
    return e2e::run_program("/bin/sh", dir_, {"-c", "ulimit -v " + std::to_string(kib) + " && exec" + program_words()});
  };
  int enough = 0;
  for (int kib = 2048; kib <= 262144 && enough == 0; kib += 256) {
    if (run_within(kib).status == 0) enough = kib;
  }
  if (enough == 0) GTEST_SKIP() << "no memory limit lets this build run (a sanitizer's or an emulator's reservations)";
  int refused = 0;
  for (int kib = enough - 1024; kib < enough; kib += 8) {
    const e2e::exit_info r = run_within(kib);
    if (r.status != 4) continue;
    ++refused;
    EXPECT_EQ(r.err, "tamblorin: out of memory\n") << kib << " KiB";
    EXPECT_EQ(read_file(out()), "old\n") << kib << " KiB";
  }
  if (refused == 0) GTEST_SKIP() << "no limit below " << enough << " KiB gave out of memory";
}
#endif  // _WIN32

#ifndef _WIN32
// A run whose standard input and standard error are closed (tamblorin
// <&- 2>&-) opens its input as descriptor 0 and its output as 2: both
// work, and a message, which goes to descriptor 2, is written only once
// the output is closed, so that it never lands among the answers.
TEST_F(program_run, a_run_with_its_standard_streams_closed_keeps_messages_out_of_the_answers) {
  for (const bool bad : {false, true}) {
    SCOPED_TRACE(bad ? "a bad token" : "a good input");
    write_file(in(), bad ? "1 3\n7\n2 1\n2 x\n" : "1 2\n7\n2 1\n2 2\n");
    fs::remove(out());
    const pid_t pid = fork();
    if (pid == 0) {
      if (chdir(dir_.c_str()) != 0) _exit(127);
      close(0);
      close(2);
      exec_program();
    }
    ASSERT_GT(pid, 0);
    const int status = wait_for(pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == (bad ? 1 : 0)) << "status " << status;
    EXPECT_EQ(read_file(out()), bad ? "7\n" : "7\n0\n");
  }
}
#endif  // _WIN32

}  // namespace
}  // namespace e2e
