! Reference table of Fortran formatted and list-directed output, as gfortran
! writes it. The formatting kernel (src/common/fortran_format.cpp) is checked
! against this table by tests/common/fortran_format_test.cpp; neither the
! program nor its tests need gfortran, only this generator does.
!
! Regenerate the committed table (from the repository root):
!   gfortran -O0 -o /tmp/gen_format_cases tests/common/gen_format_cases.f90
!   /tmp/gen_format_cases > tests/fixtures/common/format_cases.txt
!
! Table layout, one record per line, fields separated by one tab:
!   F <tab> descriptor <tab> kind <tab> value <tab> [field]
!       one value written with one descriptor (or a scale factor and one
!       descriptor, as "1P,E12.5"); kind d = 8-byte real, i = integer,
!       l = logical, a = text. Reals are written with 17 significant digits,
!       so that reading them back gives the same binary value.
!   C <tab> format                 a whole write: a format text, or * for a
!   I <tab> kind <tab> value       list-directed write; its items in order
!   O <tab> [record]               (kinds as above, r = 4-byte real, j =
!   E                              8-byte integer); the records written; end
! The brackets show leading and trailing blanks.
module cases
  implicit none
  integer, parameter :: dp = kind(1d0)
  ! Items of the write in progress, recorded by the functions below while
  ! gfortran evaluates the output list.
  character(len=400) :: rec_items(400)
  integer :: rec_len(400)
  integer :: n_items = 0
contains
  function vtext(x) result(t)
    real(dp), intent(in) :: x
    character(len=40) :: t
    write(t, '(es25.16e3)') x
    t = adjustl(t)
  end function

  function rtext(x) result(t)
    real, intent(in) :: x
    character(len=40) :: t
    write(t, '(es16.9e2)') x
    t = adjustl(t)
  end function

  subroutine add(kind, value)
    character(len=*), intent(in) :: kind, value
    n_items = n_items + 1
    rec_items(n_items) = kind // achar(9) // value
    rec_len(n_items) = len(kind) + 1 + len(value)
  end subroutine

  function sd(x) result(y)
    real(dp), intent(in) :: x
    real(dp) :: y
    call add('d', trim(vtext(x)))
    y = x
  end function

  function sr(x) result(y)
    real, intent(in) :: x
    real :: y
    call add('r', trim(rtext(x)))
    y = x
  end function

  function si(n) result(m)
    integer, intent(in) :: n
    integer :: m
    character(len=24) :: t
    write(t, '(i0)') n
    call add('i', trim(t))
    m = n
  end function

  function sj(n) result(m)
    integer(8), intent(in) :: n
    integer(8) :: m
    character(len=24) :: t
    write(t, '(i0)') n
    call add('j', trim(t))
    m = n
  end function

  function sl(b) result(c)
    logical, intent(in) :: b
    logical :: c
    if (b) then
      call add('l', 'T')
    else
      call add('l', 'F')
    end if
    c = b
  end function

  function sa(s) result(r)
    character(len=*), intent(in) :: s
    character(len=len(s)) :: r
    call add('a', s)
    r = s
  end function

  ! Starts a whole-write case on a scratch unit.
  subroutine begin(fmt, u)
    character(len=*), intent(in) :: fmt
    integer, intent(out) :: u
    n_items = 0
    write(*, '(a)') 'C' // achar(9) // fmt
    open(newunit=u, status='scratch', form='formatted', action='readwrite')
  end subroutine

  ! Prints the items and the records that the write left on unit u.
  subroutine finish(u)
    integer, intent(in) :: u
    character(len=4000) :: line
    integer :: i, n, ios
    do i = 1, n_items
      write(*, '(a)') 'I' // achar(9) // rec_items(i)(1:rec_len(i))
    end do
    rewind(u)
    do
      read(u, '(a)', advance='no', size=n, iostat=ios) line
      if (is_iostat_end(ios)) exit
      write(*, '(a)') 'O' // achar(9) // '[' // line(1:n) // ']'
    end do
    close(u)
    write(*, '(a)') 'E'
  end subroutine

  ! One value with one descriptor: the field is what precedes the "|".
  subroutine field_d(desc, x)
    character(len=*), intent(in) :: desc
    real(dp), intent(in) :: x
    character(len=500) :: buf
    integer :: k
    write(buf, '(' // desc // ',"|")') x
    k = index(buf, '|', back=.true.)
    write(*, '(a)') 'F' // achar(9) // desc // achar(9) // 'd' // achar(9) // trim(vtext(x)) &
        // achar(9) // '[' // buf(1:k-1) // ']'
  end subroutine

  subroutine field_i(desc, n)
    character(len=*), intent(in) :: desc
    integer(8), intent(in) :: n
    character(len=500) :: buf
    character(len=24) :: t
    integer :: k
    write(buf, '(' // desc // ',"|")') n
    write(t, '(i0)') n
    k = index(buf, '|', back=.true.)
    write(*, '(a)') 'F' // achar(9) // desc // achar(9) // 'i' // achar(9) // trim(t) &
        // achar(9) // '[' // buf(1:k-1) // ']'
  end subroutine

  subroutine field_l(desc, b)
    character(len=*), intent(in) :: desc
    logical, intent(in) :: b
    character(len=500) :: buf
    integer :: k
    write(buf, '(' // desc // ',"|")') b
    k = index(buf, '|', back=.true.)
    if (b) then
      write(*, '(a)') 'F' // achar(9) // desc // achar(9) // 'l' // achar(9) // 'T' &
          // achar(9) // '[' // buf(1:k-1) // ']'
    else
      write(*, '(a)') 'F' // achar(9) // desc // achar(9) // 'l' // achar(9) // 'F' &
          // achar(9) // '[' // buf(1:k-1) // ']'
    end if
  end subroutine

  subroutine field_a(desc, s)
    character(len=*), intent(in) :: desc, s
    character(len=500) :: buf
    integer :: k
    write(buf, '(' // desc // ',"|")') s
    k = index(buf, '|', back=.true.)
    write(*, '(a)') 'F' // achar(9) // desc // achar(9) // 'a' // achar(9) // s &
        // achar(9) // '[' // buf(1:k-1) // ']'
  end subroutine
end module cases

program gen_format_cases
  use cases
  implicit none
  ! Every real descriptor the program writes with, plus a few that show the
  ! rules at their edges (narrow fields, Ee exponents, other scale factors).
  character(len=16), parameter :: rdesc(*) = [character(len=16) :: &
      'F15.6', 'F15.5', 'F15.4', 'F15.3', 'F15.2', 'F15.1', 'F12.5', 'F12.8', &
      'F10.2', 'F10.3', 'F10.4', 'F10.5', 'F9.1', 'F9.5', 'F9.6', 'F8.2', &
      'F8.3', 'F8.4', 'F7.2', 'F7.4', 'F7.5', 'F6.4', 'F5.2', 'F3.0', &
      'F25.2', 'F25.3', 'F25.4', 'F25.5', 'F25.8', 'F0.3', &
      'E15.3', 'E15.4', 'E15.5', 'E15.8', 'E25.4', 'E25.5', 'E25.6', 'E25.8', &
      'E30.5', 'E12.2', 'E7.1', 'E11.5', 'E12.5E3', 'E12.4E4', 'D15.5', &
      '1P,E9.3', '1P,E10.4', '1P,E11.4', '1P,E12.4', '1P,E12.5', '1P,E12.6', &
      '1P,E25.8', '2P,E12.5', '-1P,E12.5', '1P,F10.3', '2P,F12.3', &
      'ES15.8', 'ES12.5E3', 'G15.5', 'G26.17E3', 'G16.9E2']
  character(len=16), parameter :: idesc(*) = [character(len=16) :: &
      'I15', 'I10', 'I9', 'I7', 'I6', 'I5', 'I4', 'I3', 'I2', 'I1', 'I0', &
      'I5.3', 'I8.5', 'I6.0', 'I0.3']
  integer(8), parameter :: ivals(*) = [0_8, 1_8, -1_8, 5_8, 42_8, -42_8, 999_8, &
      1000_8, -1000_8, 12345_8, 99999_8, 100000_8, -99999_8, 123456789_8, &
      2147483647_8, -2147483648_8, 1234567890123_8]
  character(len=16), parameter :: adesc(*) = [character(len=16) :: &
      'A', 'A1', 'A3', 'A5', 'A10', 'A15', 'A40']
  character(len=48), parameter :: avals(*) = [character(len=48) :: &
      'x', 'abc', 'Hello World', 'exactly10c', &
      'a text of exactly forty-five characters, yes!']
  real(dp), allocatable :: rv(:)
  real(dp) :: zero, base(2), xv(20), yv(25)
  integer :: i, j, k, u
  logical :: tf

  zero = 0d0
  ! Edge values: exact ties, values that round across a power of ten, values
  ! that round to zero, extreme magnitudes and the non-finite values.
  rv = [0d0, -zero, 1d0, -1d0, 0.5d0, -0.5d0, 0.125d0, -0.125d0, 0.375d0, &
      2.5d0, 3.5d0, -2.5d0, 1.5d0, 0.25d0, 0.75d0, 0.05d0, 0.15d0, 0.35d0, &
      0.45d0, 0.55d0, 0.95d0, 1.005d0, 2.675d0, 0.999999d0, -0.999999d0, &
      0.99999999999d0, 9.99995d0, 9.999949d0, 99999.5d0, 999999.5d0, &
      1234.5d0, -1234.5d0, 0.001234d0, -0.005d0, 1d-3, 5d-4, 1d-5, -1d-5, &
      -4d-6, 4d-6, -1d-9, 123456.789d0, 1d10, 1d15, 1d16, 1d17, 1d20, &
      9.99999d99, 1d99, 1d100, 1d120, -1d120, 1d-99, 1d-100, 1d-120, &
      huge(1d0), -huge(1d0), tiny(1d0), 4.9406564584124654d-324, -999d0, &
      4020d0, 0.06d0, 5000d0, 1d6, 299792.458d0, 3.826d33, 1.4142135623730951d0, &
      6.417255034308723d0, 33.582744965691276d0, 1d0/3d0, -2d0/3d0, 0.1d0, &
      0.2d0, 0.3d0, 0.7d0, 1.1d0, 7.7d-2, 12.345d0, 100d0]
  ! The non-finite values, made at run time.
  rv = [rv, zero / zero, 1d0 / zero, -1d0 / zero]
  ! A sweep over magnitudes with many significant digits.
  base = [3.14159265358979d0, 4.99999999d0]
  do i = 1, 2
    do k = -6, 9
      rv = [rv, base(i) * 10d0**k]
      if (mod(k, 2) == 0) rv = [rv, -base(i) * 10d0**k]
    end do
  end do

  do j = 1, size(rdesc)
    do i = 1, size(rv)
      call field_d(trim(rdesc(j)), rv(i))
    end do
  end do
  do j = 1, size(idesc)
    do i = 1, size(ivals)
      call field_i(trim(idesc(j)), ivals(i))
    end do
  end do
  do j = 1, 3
    do k = 0, 1
      tf = k == 1
      call field_l('L' // achar(iachar('0') + j), tf)
    end do
  end do
  do j = 1, size(adesc)
    do i = 1, size(avals)
      call field_a(trim(adesc(j)), trim(avals(i)))
    end do
  end do

  ! Whole formats of the program's messages, tables and reports.
  do i = 1, 20
    xv(i) = 1.234567d0 * 10d0**(i - 8) * (-1)**i
  end do
  do i = 1, 25
    yv(i) = 0.987654321d0 * 10d0**(mod(i, 13) - 5)
  end do

  call begin('(4x,a)', u)
  write(u, '(4x,a)') sa('[ReadFConfig] ----- ')
  call finish(u)
  call begin('(4x,a,a)', u)
  write(u, '(4x,a,a)') sa('... lbd_norm: '), sa('4020.00000')
  call finish(u)
  call begin('(4x,2a)', u)
  write(u, '(4x,2a)') sa('... arq_base: '), sa('./BASE/base.list')
  call finish(u)
  call begin('(4x,3a)', u)
  write(u, '(4x,3a)') sa('a'), sa(' b '), sa('c')
  call finish(u)
  call begin('(4x,4a)', u)
  write(u, '(4x,4a)') sa('1'), sa('22'), sa('333'), sa('4444')
  call finish(u)
  call begin('(i15)', u)
  write(u, '(i15)') si(-42)
  call finish(u)
  call begin('(i15)', u)
  write(u, '(i15)') si(3), si(4)
  call finish(u)
  call begin('(a)', u)
  write(u, '(a)') sa('  two leading blanks, one trailing ')
  call finish(u)
  call begin('(f8.2,32x,a)', u)
  write(u, '(f8.2,32x,a)') sd(4020d0), sa('[lbd_norm]')
  call finish(u)
  call begin('(f8.3,32x,a)', u)
  write(u, '(f8.3,32x,a)') sd(-0.0004d0), sa('[AVredlow]')
  call finish(u)
  call begin('(f8.2,32x,a,f8.2,a)', u)
  write(u, '(f8.2,32x,a,f8.2,a)') sd(3700.5d0), sa('[Olsynini] '), sd(-1d6), sa(' end')
  call finish(u)
  call begin('(a40,a)', u)
  write(u, '(a40,a)') sa('short'), sa('next')
  call finish(u)
  call begin('(a40,a)', u)
  write(u, '(a40,a)') sa('a name of more than forty characters, which is cut here'), sa('|')
  call finish(u)
  call begin('(a,i3,a)', u)
  write(u, '(a,i3,a)') sa('Loop '), si(7), sa(' of 12')
  call finish(u)
  call begin('(a,i3,a)', u)
  write(u, '(a,i3,a)') sa('Loop '), si(1234), sa(' of 12')
  call finish(u)
  call begin('(1p,e12.5,28x,a)', u)
  write(u, '(1p,e12.5,28x,a)') sd(1.2345678d-15), sa('[fluxunit]')
  call finish(u)
  call begin('(1p,e12.5,28x,a,2(e12.5))', u)
  write(u, '(1p,e12.5,28x,a,2(e12.5))') sd(0d0), sa('[x]'), sd(-1d200), sd(5d-5)
  call finish(u)
  call begin('(1p,e12.6,28x,a)', u)
  write(u, '(1p,e12.6,28x,a)') sd(-0.5d0), sa('[neg]')
  call finish(u)
  call begin('(i6,34x,a)', u)
  write(u, '(i6,34x,a)') si(20000), sa('[grid]')
  call finish(u)
  call begin('(i4,36x,a)', u)
  write(u, '(i4,36x,a)') si(-12345), sa('[over]')
  call finish(u)
  call begin('(f12.5,28x,a)', u)
  write(u, '(f12.5,28x,a)') sd(-0.000004d0), sa('[negzero]')
  call finish(u)
  call begin('(f25.5)', u)
  write(u, '(f25.5)') sd(1.7976931348623157d308)
  call finish(u)
  call begin('(a5,1p,20(e10.4,2x))', u)
  write(u, '(a5,1p,20(e10.4,2x))') sa('Ages:'), (sd(yv(i)), i = 1, 25)
  call finish(u)
  call begin('(a5,20(f10.4,2x))', u)
  write(u, '(a5,20(f10.4,2x))') sa('ab'), (sd(yv(i)), i = 1, 4)
  call finish(u)
  call begin('(a12,a)', u)
  write(u, '(a12,a)') sa('SPEC'), sa('file.fits')
  call finish(u)
  call begin('(a,i15)', u)
  write(u, '(a,i15)') sa('# N_base = '), si(150)
  call finish(u)
  call begin('(a,f25.8)', u)
  write(u, '(a,f25.8)') sa('# z = '), sd(0.0123456789012d0)
  call finish(u)
  call begin('(a,e25.8)', u)
  write(u, '(a,e25.8)') sa('# L = '), sd(3.826d33)
  call finish(u)
  call begin("(83('#'))", u)
  write(u, "(83('#'))")
  call finish(u)
  call begin('(4x,a,i5,a,a)', u)
  write(u, '(4x,a,i5,a,a)') sa('... line '), si(12), sa(': '), sa('Halpha')
  call finish(u)
  call begin('(4x,a,i1)', u)
  write(u, '(4x,a,i1)') sa('... flag: '), si(10)
  call finish(u)
  call begin('(4x,a,a,a)', u)
  write(u, '(4x,a,a,a)') sa('x'), sa('y'), sa('z')
  call finish(u)
  call begin('(4x,a,1x,a)', u)
  write(u, '(4x,a,1x,a)') sa('left'), sa('right')
  call finish(u)
  call begin('(2x,a)', u)
  write(u, '(2x,a)') sa('indented')
  call finish(u)
  call begin('(20(f15.2),34x,a)', u)
  write(u, '(20(f15.2),34x,a)') (sd(xv(i)), i = 1, 3)
  call finish(u)
  call begin('(20(f15.2),34x,a)', u)
  write(u, '(20(f15.2),34x,a)') (sd(xv(i)), i = 1, 20), sa('[end]')
  call finish(u)
  call begin('( a50,320(e15.5))', u)
  write(u, '( a50,320(e15.5))') sa('0267.51608.173.7xt'), (sd(xv(i)), i = 1, 5)
  call finish(u)
  call begin('( a50,130(e15.5) )', u)
  write(u, '( a50,130(e15.5) )') sa('name'), sd(-0d0), sd(1d-300), sd(1d300)
  call finish(u)
  call begin('( 7(2X,2I4) )', u)
  write(u, '( 7(2X,2I4) )') (si(i * 37 - 100), i = 1, 20)
  call finish(u)
  call begin('(i9,31x,a)', u)
  write(u, '(i9,31x,a)') si(123456789), sa('[seed]')
  call finish(u)
  call begin('(i6,4x,i6,24x,a)', u)
  write(u, '(i6,4x,i6,24x,a)') si(1), si(-2), sa('[pair]')
  call finish(u)
  call begin('(i6,3(3x,f8.3),1x,a)', u)
  write(u, '(i6,3(3x,f8.3),1x,a)') si(3), sd(1.5d0), sd(-2.25d0), sd(99999.9999d0), sa('tail')
  call finish(u)
  call begin('(i5,4x,a,2(f25.5))', u)
  write(u, '(i5,4x,a,2(f25.5))') si(40), sa('Halpha'), sd(6562.8d0), sd(-1d-7)
  call finish(u)
  call begin('(i5,35x,a,2(i5))', u)
  write(u, '(i5,35x,a,2(i5))') si(1), sa('[n]'), si(2), si(3)
  call finish(u)
  call begin('(i5,35x,a)', u)
  write(u, '(i5,35x,a)') si(0), sa('[zero]')
  call finish(u)
  call begin('(i5,2x,i5,28x,a)', u)
  write(u, '(i5,2x,i5,28x,a)') si(10), si(20), sa('[x]')
  call finish(u)
  call begin('(i5,20(2x,f10.4))', u)
  write(u, '(i5,20(2x,f10.4))') si(1), (sd(yv(i)), i = 1, 23)
  call finish(u)
  call begin('(i5,1p,20(2x,e10.4))', u)
  write(u, '(i5,1p,20(2x,e10.4))') si(2), (sd(yv(i)), i = 1, 22)
  call finish(u)
  call begin('(i5)', u)
  write(u, '(i5)') si(7), si(8), si(9)
  call finish(u)
  call begin('(i4,i4,i4,28x,a)', u)
  write(u, '(i4,i4,i4,28x,a)') si(2024), si(1), si(31), sa('[date]')
  call finish(u)
  call begin('(i12,28x,a)', u)
  write(u, '(i12,28x,a)') si(-2147483647), sa('[big]')
  call finish(u)
  call begin('(i10)', u)
  write(u, '(i10)') si(10)
  call finish(u)
  call begin('(f9.6,31x,a)', u)
  write(u, '(f9.6,31x,a)') sd(0.0312345678d0), sa('[z]')
  call finish(u)
  call begin('(f9.1)', u)
  write(u, '(f9.1)') sd(-99999.95d0)
  call finish(u)
  call begin('(f8.4,32x,a)', u)
  write(u, '(f8.4,32x,a)') sd(0.00005d0), sa('[t]')
  call finish(u)
  call begin('(f8.2,1x,f10.5,1x,f9.5,1x,f8.3,1x,f9.5,1x,f10.5)', u)
  write(u, '(f8.2,1x,f10.5,1x,f9.5,1x,f8.3,1x,f9.5,1x,f10.5)') sd(4861.33d0), &
      sd(1.234567d0), sd(-0.00000049d0), sd(12.3456d0), sd(0.5d0), sd(-12345.6789d0)
  call finish(u)
  call begin('(f7.4,34x,a,2(3x,f7.2,10x,a))', u)
  write(u, '(f7.4,34x,a,2(3x,f7.2,10x,a))') sd(0.9999d0), sa('[a]'), sd(1.005d0), &
      sa('[b]'), sd(-999d0), sa('[c]')
  call finish(u)
  call begin('(f7.2,34x,a,1(2x,f7.2,10x,a))', u)
  write(u, '(f7.2,34x,a,1(2x,f7.2,10x,a))') sd(1d0), sa('[a]'), sd(2d0), sa('[b]')
  call finish(u)
  call begin('( f7.2,34x,a,1(2x,f7.2,10x,a),i5 )', u)
  write(u, '( f7.2,34x,a,1(2x,f7.2,10x,a),i5 )') sd(1d0), sa('[a]'), sd(2d0), sa('[b]'), si(3)
  call finish(u)
  call begin('(f5.2,35x,a)', u)
  write(u, '(f5.2,35x,a)') sd(0.125d0), sa('[tie]')
  call finish(u)
  call begin('(a3,37x,a)', u)
  write(u, '(a3,37x,a)') sa('CCM'), sa('[law]')
  call finish(u)
  call begin('(a,a60)', u)
  write(u, '(a,a60)') sa('# '), sa('right-adjusted in sixty')
  call finish(u)
  call begin('(4x,a5,7(a15))', u)
  write(u, '(4x,a5,7(a15))') sa('#'), sa('age_base'), sa('met_base'), sa('cod_base')
  call finish(u)
  call begin('(4x,a,l3)', u)
  write(u, '(4x,a,l3)') sa('... on: '), sl(.true.)
  call finish(u)
  call begin('(4x,a,l1)', u)
  write(u, '(4x,a,l1)') sa('... off: '), sl(.false.)
  call finish(u)
  call begin('(4x,a,i0,a)', u)
  write(u, '(4x,a,i0,a)') sa('... n = '), si(-305), sa(' points')
  call finish(u)
  call begin('(4x,a,f25.5)', u)
  write(u, '(4x,a,f25.5)') sa('... value: '), sd(-0.000001d0)
  call finish(u)
  call begin('(4x,a,a,1x,a)', u)
  write(u, '(4x,a,a,1x,a)') sa('a'), sa('b'), sa('c')
  call finish(u)
  call begin('(4x,a,7(e15.5))', u)
  write(u, '(4x,a,7(e15.5))') sa('vals'), (sd(xv(i)), i = 1, 9)
  call finish(u)
  call begin('(4x,a,3(i5))', u)
  write(u, '(4x,a,3(i5))') sa('ijk'), si(1), si(22), si(333333)
  call finish(u)
  call begin('( i5,2x,f12.8,3x,1p,e12.4,2x,e12.4,4x,e12.6,2x,0p,f7.5,2x,1p,' // &
      ' e9.3,3x,0p,i2,3x,f6.4,3x,a15,4x,f9.4,4x,1p,e11.4,0p,3x,f8.4,' // &
      ' 2x,f7.4,2x,f9.4 )', u)
  write(u, '( i5,2x,f12.8,3x,1p,e12.4,2x,e12.4,4x,e12.6,2x,0p,f7.5,2x,1p,' // &
      ' e9.3,3x,0p,i2,3x,f6.4,3x,a15,4x,f9.4,4x,1p,e11.4,0p,3x,f8.4,' // &
      ' 2x,f7.4,2x,f9.4 )') si(17), sd(0.123456789d0), sd(1.5d10), sd(-2.5d-3), &
      sd(6.02214076d23), sd(0.5d0), sd(1234.5d0), si(3), sd(0.25d0), &
      sa('Z0.0190T10.00'), sd(-12.3456d0), sd(9.87654d-10), sd(1d0), sd(-0.5d0), sd(999.99999d0)
  call finish(u)
  call begin('( a,40x,130(a15) )', u)
  write(u, '( a,40x,130(a15) )') sa('#'), sa('col1'), sa('a column of twenty chars')
  call finish(u)
  call begin("( 4x,'... Characters defined: ', I5/4x,'... Array cells used:   ', I5 )", u)
  write(u, "( 4x,'... Characters defined: ', I5/4x,'... Array cells used:   ', I5 )") &
      si(96), si(27000)
  call finish(u)
  call begin("( 4x,'++ERROR++ Buffer is too small: ', I7 )", u)
  write(u, "( 4x,'++ERROR++ Buffer is too small: ', I7 )") si(27001)
  call finish(u)
  ! Items that run out: the record ends before the next data descriptor,
  ! after the literals that precede it; trailing blanks of X are not written.
  call begin("(4x,'a',i5,' b ',i5,' c')", u)
  write(u, "(4x,'a',i5,' b ',i5,' c')") si(1)
  call finish(u)
  call begin("(i3,10x)", u)
  write(u, "(i3,10x)") si(1), si(2)
  call finish(u)
  call begin("(4x,a)", u)
  write(u, "(4x,a)")
  call finish(u)
  ! A scale factor stays in force for F fields after it, and across reversion.
  call begin('(1p,e12.5,f10.3)', u)
  write(u, '(1p,e12.5,f10.3)') sd(1234.5d0), sd(1.5d0), sd(2d0), sd(3d0)
  call finish(u)
  call begin('(a,/,2x,a,//,a)', u)
  write(u, '(a,/,2x,a,//,a)') sa('one'), sa('two'), sa('three')
  call finish(u)
  call begin('(a,2(i3,:,","))', u)
  write(u, '(a,2(i3,:,","))') sa('n'), si(1), si(2), si(3), si(4), si(5)
  call finish(u)
  call begin('(i2,2(1x,i2,2(1x,f4.1)))', u)
  write(u, '(i2,2(1x,i2,2(1x,f4.1)))') si(1), si(2), sd(0.5d0), sd(1.5d0), si(3), &
      sd(2.5d0), sd(3.5d0), si(4), sd(4.5d0), sd(5.5d0)
  call finish(u)
  call begin('(3i4)', u)
  write(u, '(3i4)') (si(i), i = 1, 7)
  call finish(u)
  call begin('(2f6.2)', u)
  write(u, '(2f6.2)') sr(1.125), sr(0.1), sr(-3.75)
  call finish(u)
  call begin('(e15.5,es12.3,g12.4)', u)
  write(u, '(e15.5,es12.3,g12.4)') sr(1.1), sd(-0d0), sd(12.5d0)
  call finish(u)

  ! List-directed output.
  call begin('*', u)
  write(u, *) si(5)
  call finish(u)
  call begin('*', u)
  write(u, *) si(-5), si(7), si(huge(1)), si(-huge(1) - 1)
  call finish(u)
  call begin('*', u)
  write(u, *) sj(3000000000_8), sj(-4000000000_8), si(-1)
  call finish(u)
  call begin('*', u)
  write(u, *) sa('abc'), si(5), sa('def'), sa('gh'), sd(1.5d0), sl(.true.), sr(2.5), sa('x')
  call finish(u)
  call begin('*', u)
  write(u, *) sl(.true.), sl(.false.), si(2), sl(.true.), sa('t')
  call finish(u)
  call begin('*', u)
  write(u, *) sa('... delay not yet implemented')
  call finish(u)
  call begin('*', u)
  write(u, *) sa('n ='), si(3), sa('k ='), si(0)
  call finish(u)
  call begin('*', u)
  write(u, *) sd(13.7d9), sd(13.7d0), sd(0.0213d0)
  call finish(u)
  do i = 1, size(rv), 4
    call begin('*', u)
    write(u, *) (sd(rv(j)), j = i, min(i + 3, size(rv)))
    call finish(u)
  end do
  do i = 1, size(rv), 4
    call begin('*', u)
    write(u, *) (sr(real(rv(j))), j = i, min(i + 3, size(rv)))
    call finish(u)
  end do
  call begin('*', u)
  write(u, *) sr(0.1), sr(0.09), sr(1e8), sr(9.9999e7), sr(99999999.0), sr(1e-30), sr(-0.0)
  call finish(u)
  call begin('*', u)
  write(u, *) sd(0.1d0), sd(0.0999999999999999d0), sd(1d16), sd(9.9999999999999998d15), &
      sd(1d17), sd(123456789.123d0)
  call finish(u)
end program gen_format_cases
